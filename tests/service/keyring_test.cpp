// Secret environment variables with the real Secret Service: the keyring on
// the test's private session bus (keyring_test_wrapper.sh), through the
// service, the headless driver and the libsecret store itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/database.h"
#include "core/directories.h"
#include "execution/login_path.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "shell/dbus/secret_store_libsecret.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

const std::string kMask = "••••••";
const char* const kSchemaName = "org.talvane.Talvane.EntryVariable";

// One environment record in the shape that both inputs and answers use, so a whole answer can be
// compared with it. In an answer a secret's value is "" and valueSet tells whether one is kept.
json variable(const std::string& name, const std::string& value, bool secret, bool valueSet) {
    return {{"name", name}, {"value", value}, {"secret", secret}, {"valueSet", valueSet}};
}

// An item of the keyring as a person sees it (Seahorse, secret-tool).
struct KeyringItem {
    std::map<std::string, std::string> attributes;
    std::string label;
    std::string value;
};

// Every item of the keyring whose attribute "entry" is id, of any schema and
// any catalogue, read with libsecret itself.
std::vector<KeyringItem> itemsOfEntry(std::int64_t id) {
    GHashTable* match = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(match, g_strdup("entry"), g_strdup(std::to_string(id).c_str()));
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        nullptr, nullptr, match,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(match);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    std::vector<KeyringItem> items;
    for (GList* it = found; it != nullptr; it = it->next) {
        auto* item = SECRET_ITEM(it->data);
        KeyringItem read;
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, attributes);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            read.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
        }
        g_hash_table_unref(attributes);
        gchar* label = secret_item_get_label(item);
        read.label = label != nullptr ? label : "";
        g_free(label);
        if (SecretValue* secret = secret_item_get_secret(item)) {
            read.value = secret_value_get_text(secret);
            secret_value_unref(secret);
        }
        items.push_back(std::move(read));
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

// Stores an item as versions without catalogues did: the same schema with
// only the attributes "entry" and "name".
void storeUnscopedItem(std::int64_t id, const std::string& name, const std::string& value) {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    GError* error = nullptr;
    const std::string entry = std::to_string(id);
    const std::string label = "Talvane: " + name;
    EXPECT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           value.c_str(), nullptr, &error, "entry", entry.c_str(),
                                           "name", name.c_str(), nullptr));
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

std::map<std::string, std::string> scopedAttributes(const std::string& catalogue, std::int64_t id,
                                                    const std::string& name) {
    return {{"catalogue", catalogue},
            {"entry", std::to_string(id)},
            {"name", name},
            {"xdg:schema", kSchemaName}};
}

std::map<std::string, std::string> unscopedAttributes(std::int64_t id, const std::string& name) {
    return {{"entry", std::to_string(id)}, {"name", name}, {"xdg:schema", kSchemaName}};
}

// One catalogue in its data folder, served through the bridge's dispatcher,
// its keyring values scoped to the folder as the program scopes them.
class Catalogue {
public:
    explicit Catalogue(const std::filesystem::path& dataDir)
        : dir_(dataDir), store_({dataDir.string(), isUserDataFolder(dataDir.string())}) {
        std::filesystem::create_directories(dir_);
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, &store_});
        dispatcher_ = std::make_unique<Dispatcher>(*service_);
        script_ = (dir_ / "show.sh").string();
        {
            std::ofstream out(script_, std::ios::binary | std::ios::trunc);
            out << "#!/bin/sh\n"
                   "printf '%s' \"$API_KEY\" > '"
                << (dir_ / "seen").string()
                << "'\n"
                   "echo \"key=$API_KEY other=$OTHER\"\n";
        }
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }

    // args: the call's arguments (a list, also of one).
    json call(const char* method, std::vector<json> args) {
        // A refusal becomes an object with only "error", so tests can look for that key or compare
        // the message. A call that answers nothing gives JSON null, which the delete tests compare
        // with nullptr.
        const auto answer = dispatcher_->call(method, json(std::move(args)));
        if (!answer) return {{"error", answer.error().message}};
        return json::parse(*answer);
    }

    json input(const json& environment, std::int64_t group = 1,
               const std::string& name = "密钥") const {
        return {{"groupId", group},
                {"name", name},
                {"scriptPath", script_},
                {"environment", environment}};
    }

    // What the program saw in API_KEY on a run.
    std::string seen(std::int64_t id) {
        // ExecuteEntry answers once the run has ended, so the file is complete when it is read.
        // The script's ">" empties the file on each run, so an unset API_KEY reads as "" and not
        // as the value of the run before.
        const json result = call("ExecuteEntry", {id});
        EXPECT_EQ(result.value("status", ""), "success") << result;
        return testing::readText((dir_ / "seen").string());
    }

    std::optional<std::string> kept(std::int64_t id, const std::string& name) {
        auto found = store_.lookup({id, "", name});
        EXPECT_TRUE(found) << found.error().message;
        return found ? *found : std::nullopt;
    }

    const std::filesystem::path& dir() const { return dir_; }
    LauncherService& service() { return *service_; }
    testing::RecordingSink& sink() { return sink_; }
    SecretStoreLibsecret& store() { return store_; }

private:
    std::filesystem::path dir_;
    testing::RecordingSink sink_;
    SecretStoreLibsecret store_;
    std::unique_ptr<LauncherService> service_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::string script_;
};

class KeyringTest : public ::testing::Test {
protected:
    KeyringTest() : shell_("SHELL", "no-login-shell"), main_(dir_.path()) {
        resetUserShellPathCacheForTesting();
    }

    json call(const char* method, std::vector<json> args) {
        return main_.call(method, std::move(args));
    }
    json input(const json& environment, std::int64_t group = 1) const {
        return main_.input(environment, group);
    }
    std::string seen(std::int64_t id) { return main_.seen(id); }
    std::optional<std::string> kept(std::int64_t id, const std::string& name) {
        return main_.kept(id, name);
    }

    testing::TempDir dir_;
    testing::ScopedEnv shell_;
    Catalogue main_;
    testing::RecordingSink& sink_ = main_.sink();
    LauncherService* service_ = &main_.service();
};

TEST_F(KeyringTest, SecretValuesLiveInTheKeyringAndAreMaskedInRuns) {
    const std::string value = "sk-live-0123456789";
    // Both variables are sent with valueSet false and come back with true: the answer's flag tells
    // what is kept now and is not an echo of the input.
    const json entry =
        call("CreateEntry", {input(json::array({variable("API_KEY", value, true, false),
                                                variable("OTHER", "plain", false, false)}))});
    ASSERT_FALSE(entry.contains("error")) << entry;
    const std::int64_t id = entry.at("id");
    EXPECT_EQ(entry.at("environment"), json::array({variable("API_KEY", "", true, true),
                                                    variable("OTHER", "plain", false, true)}));
    EXPECT_EQ(kept(id, "API_KEY"), value);
    // Neither the state nor the catalogue file holds it.
    EXPECT_EQ(service_->GetStateJson()->text.find(value), std::string::npos);
    // SQLite can hold committed rows in the -wal file until a checkpoint, so looking at the main
    // file alone could miss the value.
    for (const char* file : {"talvane.db", "talvane.db-wal"}) {
        EXPECT_EQ(testing::readText((dir_ / file).string()).find(value), std::string::npos);
    }

    // The program gets the value; what it prints of it is masked.
    EXPECT_EQ(seen(id), value);
    EXPECT_EQ(sink_.outputText(id, "stdout"), "key=" + kMask + " other=plain\n");
    const json history = call("GetRunHistory", {id, 1});
    // The history has the output without the final newline that the emitted event still carries.
    EXPECT_EQ(history[0].at("output"), "key=" + kMask + " other=plain");
    EXPECT_EQ(history[0].at("parameters"), json::object());

    // Saved again: "" with valueSet keeps the value, a new one replaces it.
    json kept1 =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY", "", true, true)}))});
    EXPECT_EQ(kept1.at("environment")[0].at("valueSet"), true);
    // The run proves that the value was kept: the input held only "", and valueSet alone would not
    // show which value is stored.
    EXPECT_EQ(seen(id), value);
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "new-value", true, true)}))});
    EXPECT_EQ(seen(id), "new-value");
    // Renamed: the old name's value is dropped, the new name has none.
    json renamed =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY2", "", true, true)}))});
    // The input claimed valueSet true, but secrets are kept by entry and name, and there is none
    // under API_KEY2, so the answer corrects the flag.
    EXPECT_EQ(renamed.at("environment")[0].at("valueSet"), false);
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(kept(id, "API_KEY2"), std::nullopt);
    // Set, then turned into a plain variable: the keyring forgets it.
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "again-1", true, true)}))});
    EXPECT_EQ(kept(id, "API_KEY"), "again-1");
    json plain =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY", "p", false, true)}))});
    EXPECT_EQ(plain.at("environment")[0], variable("API_KEY", "p", false, true));
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(seen(id), "p");
    // Set, then removed with valueSet false: unset, and the run gets "".
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "again-2", true, true)}))});
    // This differs from the save that keeps the value only in the flag: "" with true means
    // unchanged, "" with false means forget it.
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "", true, false)}))});
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(seen(id), "");
}

TEST_F(KeyringTest, DeletingAnEntryOrItsGroupDeletesItsSecrets) {
    // The outer braces are the argument list, the next pair is the one object in it.
    const json group = call("CreateGroup", {{{"name", "组"}, {"icon", ""}}});
    const json a =
        call("CreateEntry", {input(json::array({variable("API_KEY", "value-a", true, true)}))});
    const json b =
        call("CreateEntry",
             {input(json::array({variable("API_KEY", "value-b", true, true)}), group.at("id"))});
    ASSERT_EQ(kept(a.at("id"), "API_KEY"), "value-a");
    ASSERT_EQ(kept(b.at("id"), "API_KEY"), "value-b");
    EXPECT_EQ(call("DeleteEntry", {a.at("id")}), nullptr);
    EXPECT_EQ(kept(a.at("id"), "API_KEY"), std::nullopt);
    // The second entry is in another group and uses the same variable name, so this shows that the
    // deletion goes by entry and not by name.
    EXPECT_EQ(kept(b.at("id"), "API_KEY"), "value-b");
    // No DeleteEntry is called for the second entry: removing its group has to find and drop its
    // secret.
    EXPECT_EQ(call("DeleteGroup", {group.at("id")}), nullptr);
    EXPECT_EQ(kept(b.at("id"), "API_KEY"), std::nullopt);
}

// Two data folders on one keyring, each with an entry 1 and a value of the
// same variable: neither run sees the other's value, and a delete in one
// leaves the other's.
TEST_F(KeyringTest, EachDataFolderKeepsItsOwnValues) {
    testing::TempDir otherDir;
    Catalogue other(otherDir.path());
    const json mine =
        call("CreateEntry", {input(json::array({variable("API_KEY", "value-of-a", true, true)}))});
    const json theirs = other.call(
        "CreateEntry", {other.input(json::array({variable("API_KEY", "value-of-b", true, true)}))});
    const std::int64_t id = mine.at("id");
    ASSERT_EQ(theirs.at("id"), id);

    // Each way: the folder that saved first still gets its own value.
    EXPECT_EQ(seen(id), "value-of-a");
    EXPECT_EQ(other.seen(id), "value-of-b");
    call("UpdateEntry",
         {id, input(json::array({variable("API_KEY", "value-of-a-2", true, true)}))});
    EXPECT_EQ(other.seen(id), "value-of-b");
    EXPECT_EQ(seen(id), "value-of-a-2");

    EXPECT_EQ(other.call("DeleteEntry", {id}), nullptr);
    EXPECT_EQ(other.kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(seen(id), "value-of-a-2");
    const std::vector<KeyringItem> left = itemsOfEntry(id);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].attributes, scopedAttributes(dir_.path().string(), id, "API_KEY"));
}

// A person finds the item by the entry's name and the variable's; the label
// follows a renamed entry.
TEST_F(KeyringTest, ItemsAreLabelledWithTheEntryAndTheVariable) {
    const json entry =
        call("CreateEntry",
             {main_.input(json::array({variable("API_KEY", "sk-1", true, true)}), 1, "部署")});
    const std::int64_t id = entry.at("id");
    std::vector<KeyringItem> items = itemsOfEntry(id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Talvane: 部署 — API_KEY");
    EXPECT_EQ(items[0].attributes, scopedAttributes(dir_.path().string(), id, "API_KEY"));
    EXPECT_EQ(items[0].value, "sk-1");

    call("UpdateEntry",
         {id, main_.input(json::array({variable("API_KEY", "", true, true)}), 1, "发布")});
    items = itemsOfEntry(id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Talvane: 发布 — API_KEY");
    EXPECT_EQ(seen(id), "sk-1");
}

// A folder other than the default one never reads or deletes items kept
// before values had a catalogue: its run fails, the old item stays.
TEST_F(KeyringTest, OtherFoldersLeaveOldItemsAloneAndFailARunWithoutItsValue) {
    const json entry =
        call("CreateEntry", {input(json::array({variable("API_KEY", "scoped-1", true, true)}))});
    const std::int64_t id = entry.at("id");
    ASSERT_TRUE(main_.store().remove(id, "API_KEY"));
    storeUnscopedItem(id, "API_KEY", "old-value-1");

    const std::string missing = "密钥环中没有 API_KEY 的值";
    const json result = call("ExecuteEntry", {id});
    EXPECT_EQ(result, json({{"error", missing}}));
    const ExecutionResult failed = service_->ExecuteEntry(id);
    EXPECT_EQ(failed.status, RunStatus::Failed);
    EXPECT_EQ(failed.error, missing);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "seen"));

    EXPECT_EQ(call("DeleteEntry", {id}), nullptr);
    const std::vector<KeyringItem> left = itemsOfEntry(id);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].attributes, unscopedAttributes(id, "API_KEY"));
    EXPECT_EQ(left[0].value, "old-value-1");
}

// The default data folder (no TALVANE_DATA_DIR) takes over the items kept
// before values had a catalogue: at the first run the value moves to a
// scoped item; deleting the entry deletes its old items too. Another
// catalogue's items of the same entry id are left alone.
TEST(KeyringDefaultFolder, TakesOverItemsKeptWithoutACatalogue) {
    testing::TempDir home;
    // The default data folder lies in the user's configuration folder; this
    // test's own, so that it is removed with the test.
    const testing::ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
    const testing::ScopedEnv noDataDir("TALVANE_DATA_DIR", nullptr);
    const testing::ScopedEnv shell("SHELL", "no-login-shell");
    resetUserShellPathCacheForTesting();
    auto database = defaultDatabasePath();
    ASSERT_TRUE(database) << database.error().message;
    const std::filesystem::path defaultDir = std::filesystem::path(*database).parent_path();
    Catalogue catalogue(defaultDir);
    testing::TempDir otherDir;
    Catalogue other(otherDir.path());

    const json entry = catalogue.call(
        "CreateEntry", {catalogue.input(json::array({variable("API_KEY", "new-1", true, true),
                                                     variable("OTHER", "", true, true)}))});
    const std::int64_t id = entry.at("id");
    // As an older version left it: the value in an item without a catalogue.
    // (Stored first: the keyring replaces every item whose attributes
    // include the new one's, which the other catalogue's would.)
    ASSERT_TRUE(catalogue.store().remove(id, "API_KEY"));
    storeUnscopedItem(id, "API_KEY", "old-value-1");
    storeUnscopedItem(id, "OTHER", "old-other-1");
    ASSERT_EQ(other
                  .call("CreateEntry",
                        {other.input(json::array({variable("API_KEY", "other-1", true, true)}))})
                  .at("id"),
              id);

    EXPECT_EQ(catalogue.seen(id), "old-value-1");
    std::map<std::string, KeyringItem> byCatalogue;
    for (KeyringItem& item : itemsOfEntry(id)) {
        if (item.attributes["name"] != "API_KEY") continue;
        byCatalogue[item.attributes["catalogue"]] = std::move(item);
    }
    ASSERT_EQ(byCatalogue.size(), 2u);
    EXPECT_EQ(byCatalogue[defaultDir.string()].attributes,
              scopedAttributes(defaultDir.string(), id, "API_KEY"));
    EXPECT_EQ(byCatalogue[defaultDir.string()].label, "Talvane: 密钥 — API_KEY");
    EXPECT_EQ(byCatalogue[defaultDir.string()].value, "old-value-1");
    EXPECT_EQ(byCatalogue[otherDir.path().string()].value, "other-1");
    // Read from the scoped item from now on.
    EXPECT_EQ(catalogue.seen(id), "old-value-1");
    EXPECT_EQ(other.seen(id), "other-1");

    // OTHER's old item was not read yet; the delete takes it too.
    EXPECT_EQ(catalogue.call("DeleteEntry", {id}), nullptr);
    const std::vector<KeyringItem> left = itemsOfEntry(id);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].attributes, scopedAttributes(otherDir.path().string(), id, "API_KEY"));
}

// A value that was a plain variable's, saved again as a secret, is in
// neither the database file nor its journal, not even in part: a short one,
// and one of the size of a signed web token, long enough that the entry's
// shorter row leaves the start of the old one in the page's free space
// (zeroed only with secure_delete, which some SQLite builds have on by
// default and others do not).
TEST_F(KeyringTest, AValueTurnedSecretLeavesNoCopyInTheCatalogueFiles) {
    const std::string longValue = "eyJhbGciOiJIUzI1NiJ9." + std::string(300, 'Q') + ".sig-67890";
    for (const std::string& value : {std::string("plain-sekrit-12345"), longValue}) {
        SCOPED_TRACE(value.size());
        const json entry =
            call("CreateEntry", {input(json::array({variable("API_KEY", value, false, true)}))});
        const std::int64_t id = entry.at("id");
        const json secret =
            call("UpdateEntry", {id, input(json::array({variable("API_KEY", value, true, true)}))});
        ASSERT_EQ(secret.at("environment")[0], variable("API_KEY", "", true, true));
        EXPECT_EQ(kept(id, "API_KEY"), value);
        for (const char* file : {"talvane.db", "talvane.db-wal", "talvane.db-shm"}) {
            const std::filesystem::path path = dir_ / file;
            if (!std::filesystem::exists(path)) continue;
            const std::string bytes = testing::readText(path.string());
            for (const std::string& part :
                 {value, value.substr(0, 16), value.substr(value.size() - 16)}) {
                EXPECT_EQ(bytes.find(part), std::string::npos) << file << ": " << part;
            }
        }
        EXPECT_EQ(seen(id), value);
    }
}

// The headless driver keeps secrets in the keyring too; with no Secret
// Service to answer, saving one fails with the text and changes nothing.
TEST(KeyringHeadless, SavesWithTheKeyringAndRefusesWithoutOne) {
    const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
    const std::string driver = std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
    const auto run = [&](const std::string& dataDir, const std::string& bus,
                         const std::string& in) {
        int toChild[2], fromChild[2];
        EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::setenv("TALVANE_DATA_DIR", dataDir.c_str(), 1);
            ::setenv("SHELL", "no-login-shell", 1);
            if (!bus.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::execl(driver.c_str(), driver.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        EXPECT_EQ(::write(toChild[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
        // The answers by call id (they come in the order the calls end).
        // Input stays open until every call is answered: its end would stop
        // the run.
        std::vector<json> answers(3);
        std::size_t answered = 0;
        std::string out;
        char buffer[4096];
        for (ssize_t n;
             answered < answers.size() && (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, n);
            for (std::size_t nl; (nl = out.find('\n')) != std::string::npos; out.erase(0, nl + 1)) {
                const json line = json::parse(out.substr(0, nl));
                if (line.contains("id") && line.at("id").is_number()) {
                    answers.at(line.at("id").get<std::size_t>() - 1) = line;
                    ++answered;
                }
            }
        }
        ::close(toChild[1]);
        while (::read(fromChild[0], buffer, sizeof buffer) > 0) {
        }
        ::close(fromChild[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return answers;
    };
    testing::TempDir dir;
    const std::string script =
        dir.write("p.sh", "#!/bin/sh\necho \"$1 $TALVANE_PARAM_WHO $TOKEN\"\n").string();
    const json create = {{"id", 1},
                         {"method", "CreateEntry"},
                         {"args",
                          {{{"groupId", 1},
                            {"name", "问候"},
                            {"scriptPath", script},
                            {"parameters",
                             {{{"name", "who"},
                               {"label", "谁"},
                               {"kind", "text"},
                               {"defaultValue", ""},
                               {"choices", json::array()},
                               {"required", true}}}},
                            {"environment", {variable("TOKEN", "tok-secret-1", true, true)}}}}}};
    const json execute = {{"id", 2}, {"method", "ExecuteEntry"}, {"args", {1, {{"who", "世界"}}}}};
    const json state = {{"id", 3}, {"method", "GetState"}, {"args", json::array()}};
    const std::string calls = create.dump() + "\n" + execute.dump() + "\n" + state.dump() + "\n";

    const auto answers = run((dir / "with").string(), "", calls);
    EXPECT_EQ(answers[0].at("result").at("environment")[0], variable("TOKEN", "", true, true));
    EXPECT_EQ(answers[1].at("result").at("output"), "世界 世界 " + kMask) << answers[1];
    // Kept for the data folder it was given.
    SecretStoreLibsecret with({(dir / "with").string(), false});
    const auto kept = with.lookup({1, "问候", "TOKEN"});
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, "tok-secret-1");

    const auto refused =
        run((dir / "without").string(), "unix:path=" + (dir / "no-bus").string(), calls);
    EXPECT_EQ(refused[0].at("error"), "无法访问系统密钥环，密码未保存");
    EXPECT_EQ(refused[0].at("errorKind"), "system");
    EXPECT_EQ(refused[1].at("result").at("error"), "入口不存在");
    EXPECT_EQ(refused[2].at("result").at("entries"), json::array());
}

}  // namespace
}  // namespace talvane
