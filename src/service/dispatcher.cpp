#include "service/dispatcher.h"

#include <limits>

#include <fmt/format.h>

#include "core/text.h"
#include "execution/event_json.h"
#include "service/bridge_names.h"
#include "service/json_codec.h"
#include "service/launcher_service.h"

namespace talvane {

using json = nlohmann::json;

std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::uint32_t methodId(std::string_view name) {
    std::string text(bridge::kMethodIdPrefix);
    text += name;
    return fnv1a32(text);
}

namespace {

// Deeper messages are refused before parsing (see jsonNestingExceeds).
constexpr int kMaxNesting = 64;

std::unexpected<Error> badArgs(const std::string& detail) {
    return fail("参数格式不正确: " + detail);
}

// Decodes the positional arguments of one call into typed values.
class Args {
public:
    Args(const json& args, std::size_t expected) : args_(args), expected_(expected) {}

    Status check() const {
        if (!args_.is_null() && !args_.is_array()) return badArgs("参数必须是数组");
        const std::size_t count = args_.is_array() ? args_.size() : 0;
        if (count != expected_) {
            return badArgs(fmt::format("需要 {} 个参数，收到 {} 个", expected_, count));
        }
        return ok();
    }

    Result<std::int64_t> integer(std::size_t index) const {
        return decodeInt64(args_.at(index), fmt::format("第 {} 个参数", index + 1));
    }
    Result<std::vector<std::int64_t>> ids(std::size_t index) const {
        return decodeIdList(args_.at(index), fmt::format("第 {} 个参数", index + 1));
    }
    Result<GroupInput> groupInput(std::size_t index) const {
        return decodeGroupInput(args_.at(index), fmt::format("第 {} 个参数", index + 1));
    }
    Result<EntryInput> entryInput(std::size_t index) const {
        return decodeEntryInput(args_.at(index), fmt::format("第 {} 个参数", index + 1));
    }

private:
    const json& args_;
    std::size_t expected_;
};

template <typename T>
Result<std::string> encoded(const Result<T>& result) {
    if (!result) return fail(result.error());
    return encodeJson(nlohmann::ordered_json(*result));
}

Result<std::string> encoded(const Status& status) {
    if (!status) return fail(status.error());
    return std::string("null");
}

}  // namespace

Dispatcher::Dispatcher(LauncherService& service) : service_(service) {
    const auto add = [this](std::string name, std::size_t arity, auto body) {
        Handler handler = [arity, body](LauncherService& s,
                                        const json& raw) -> Result<std::string> {
            const Args args(raw, arity);
            if (auto checked = args.check(); !checked) return fail(checked.error());
            return body(s, args);
        };
        auto [it, inserted] = byName_.emplace(name, Method{name, std::move(handler)});
        byId_[methodId(name)] = &it->second;
    };

    add("GetState", 0, [](LauncherService& s, const Args&) { return encoded(s.GetState()); });
    add("CreateGroup", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto input = a.groupInput(0);
        if (!input) return fail(input.error());
        return encoded(s.CreateGroup(*input));
    });
    add("UpdateGroup", 2, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        auto input = a.groupInput(1);
        if (!input) return fail(input.error());
        return encoded(s.UpdateGroup(*id, *input));
    });
    add("DeleteGroup", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encoded(s.DeleteGroup(*id));
    });
    add("ReorderGroups", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto ids = a.ids(0);
        if (!ids) return fail(ids.error());
        return encoded(s.ReorderGroups(*ids));
    });
    add("CreateEntry", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto input = a.entryInput(0);
        if (!input) return fail(input.error());
        return encoded(s.CreateEntry(*input));
    });
    add("UpdateEntry", 2, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        auto input = a.entryInput(1);
        if (!input) return fail(input.error());
        return encoded(s.UpdateEntry(*id, *input));
    });
    add("DeleteEntry", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encoded(s.DeleteEntry(*id));
    });
    add("MoveEntry", 2, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        auto group = a.integer(1);
        if (!group) return fail(group.error());
        return encoded(s.MoveEntry(*id, *group));
    });
    add("ReorderEntries", 2, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto group = a.integer(0);
        if (!group) return fail(group.error());
        auto ids = a.ids(1);
        if (!ids) return fail(ids.error());
        return encoded(s.ReorderEntries(*group, *ids));
    });
    add("ExecuteEntry", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encodeJson(nlohmann::ordered_json(s.ExecuteEntry(*id)));
    });
    add("StopEntry", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encoded(s.StopEntry(*id));
    });
    add("RevealEntry", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encoded(s.RevealEntry(*id));
    });
    add("GetRunHistory", 2, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        auto limit = a.integer(1);
        if (!limit) return fail(limit.error());
        return encoded(s.GetRunHistory(*id, *limit));
    });
    add("ClearRunHistory", 1, [](LauncherService& s, const Args& a) -> Result<std::string> {
        auto id = a.integer(0);
        if (!id) return fail(id.error());
        return encoded(s.ClearRunHistory(*id));
    });
    add("SelectScript", 0,
        [](LauncherService& s, const Args&) { return encoded(s.SelectScript()); });
    add("SelectDirectory", 0,
        [](LauncherService& s, const Args&) { return encoded(s.SelectDirectory()); });
    add("SelectIconImage", 0,
        [](LauncherService& s, const Args&) { return encoded(s.SelectIconImage()); });
}

Result<std::string> Dispatcher::call(std::string_view method, const json& args) const {
    const auto it = byName_.find(std::string(method));
    if (it == byName_.end()) return fail("未知的方法: " + toValidUtf8(method));
    try {
        return it->second.handler(service_, args);
    } catch (const std::exception& e) {
        // Handlers report errors as values; this only guards against a
        // library throwing on input nobody foresaw.
        return fail(e.what());
    }
}

Result<std::string> Dispatcher::callById(std::uint32_t id, const json& args) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return fail(fmt::format("未知的方法: {}", id));
    return call(it->second->name, args);
}

Result<std::string> Dispatcher::callMessage(std::string_view messageJson) const {
    if (jsonNestingExceeds(messageJson, kMaxNesting)) return fail("参数格式不正确: 嵌套层数过多");
    const json message = json::parse(toValidUtf8(messageJson), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return fail("参数格式不正确: 消息不是 JSON 对象");
    }
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned() ||
        id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail("参数格式不正确: 缺少方法编号");
    }
    const auto args = message.find("args");
    return callById(id->get<std::uint32_t>(), args == message.end() ? json() : *args);
}

}  // namespace talvane
