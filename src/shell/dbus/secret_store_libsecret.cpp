/*
 * Keeps secret values in the desktop keyring, each found by two string attributes: the entry id in
 * decimal and a name. Every method turns the id into text, makes one blocking libsecret call with
 * the shared schema and turns a GError into a failed result. The object holds no state, so the
 * methods need no particular order. The attribute arguments are variadic and must end with a null
 * pointer.
 */
#include "shell/dbus/secret_store_libsecret.h"

#include <libsecret/secret.h>

#include <string>

namespace talvane {

namespace {

const SecretSchema* entrySchema() {
    // Built once, on first use, and kept for the life of the process. The zeroed rest of
    // `attributes` matters: the first null name ends the list. Changing the schema name or an
    // attribute name would leave stored items unfindable.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.talvane.Talvane.EntryVariable";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The error as a system Error; freed.
Error takeError(GError* error) {
    // store() can arrive here without an error object; the text is then empty.
    std::string text = error != nullptr && error->message != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return Error(ErrorKind::System, text);
}

}  // namespace

Result<std::optional<std::string>> SecretStoreLibsecret::lookup(std::int64_t entryId,
                                                                const std::string& name) {
    const std::string entry = std::to_string(entryId);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(entrySchema(), nullptr, &error, "entry",
                                               entry.c_str(), "name", name.c_str(), nullptr);
    if (error != nullptr) return fail(takeError(error));
    // Null without an error means no such item: a success holding an empty optional, not a
    // failure.
    if (value == nullptr) return std::optional<std::string>();
    std::optional<std::string> found(value);
    secret_password_free(value);
    return found;
}

Status SecretStoreLibsecret::store(std::int64_t entryId, const std::string& name,
                                   const std::string& value) {
    const std::string entry = std::to_string(entryId);
    const std::string label = "Talvane: " + name;
    GError* error = nullptr;
    // An item with the same attributes is replaced. Entry 7 with name "TOKEN" gets the attributes
    // entry="7", name="TOKEN"; the label "Talvane: TOKEN" is only for display and plays no part in
    // lookup.
    const gboolean stored = secret_password_store_sync(
        entrySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
        "entry", entry.c_str(), "name", name.c_str(), nullptr);
    if (!stored || error != nullptr) return fail(takeError(error));
    return ok();
}

Status SecretStoreLibsecret::remove(std::int64_t entryId, const std::string& name) {
    const std::string entry = std::to_string(entryId);
    GError* error = nullptr;
    (void)secret_password_clear_sync(entrySchema(), nullptr, &error, "entry", entry.c_str(), "name",
                                     name.c_str(), nullptr);
    // The call also returns false when nothing matched, so only the error decides: removing an
    // absent item succeeds.
    if (error != nullptr) return fail(takeError(error));
    return ok();
}

Status SecretStoreLibsecret::removeEntry(std::int64_t entryId) {
    const std::string entry = std::to_string(entryId);
    // Leaving out "name" makes the match cover the entry's items whatever their name.
    GError* error = nullptr;
    (void)secret_password_clear_sync(entrySchema(), nullptr, &error, "entry", entry.c_str(),
                                     nullptr);
    if (error != nullptr) return fail(takeError(error));
    return ok();
}

}  // namespace talvane
