#include "service/json_codec.h"

#include <limits>

namespace talvane {

using json = nlohmann::json;

namespace {

std::unexpected<Error> badArgs(const std::string& detail) {
    return fail("参数格式不正确: " + detail);
}

bool isInt64(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Reads an optional field of an input object: absent or null keeps the
// default, any other type than the expected one fails.
Status readString(const json& object, const char* key, std::string& out, const std::string& what) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return ok();
    if (!it->is_string()) return badArgs(what + "的字段 " + key + " 必须是字符串");
    out = it->get<std::string>();
    return ok();
}

}  // namespace

bool jsonNestingExceeds(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string encodeJson(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::int64_t> decodeInt64(const json& value, const std::string& what) {
    if (!isInt64(value)) return badArgs(what + "必须是整数");
    return value.get<std::int64_t>();
}

Result<std::vector<std::int64_t>> decodeIdList(const json& value, const std::string& what) {
    std::vector<std::int64_t> ids;
    if (value.is_null()) return ids;
    if (!value.is_array()) return badArgs(what + "必须是整数数组");
    ids.reserve(value.size());
    for (const auto& item : value) {
        if (!isInt64(item)) return badArgs(what + "必须是整数数组");
        ids.push_back(item.get<std::int64_t>());
    }
    return ids;
}

Result<GroupInput> decodeGroupInput(const json& value, const std::string& what) {
    GroupInput input;
    if (value.is_null()) return input;
    if (!value.is_object()) return badArgs(what + "必须是对象");
    if (auto s = readString(value, "name", input.name, what); !s) return fail(s.error());
    if (auto s = readString(value, "icon", input.icon, what); !s) return fail(s.error());
    return input;
}

Result<EntryInput> decodeEntryInput(const json& value, const std::string& what) {
    EntryInput input;
    if (value.is_null()) return input;
    if (!value.is_object()) return badArgs(what + "必须是对象");
    if (const auto it = value.find("groupId"); it != value.end() && !it->is_null()) {
        if (!isInt64(*it)) return badArgs(what + "的字段 groupId 必须是整数");
        input.groupId = it->get<std::int64_t>();
    }
    if (const auto it = value.find("showTerminal"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) return badArgs(what + "的字段 showTerminal 必须是布尔值");
        input.showTerminal = it->get<bool>();
    }
    for (const auto& [key, field] : {std::pair{"name", &input.name}, std::pair{"icon", &input.icon},
                                     std::pair{"scriptPath", &input.scriptPath},
                                     std::pair{"workingDirectory", &input.workingDirectory},
                                     std::pair{"arguments", &input.arguments}}) {
        if (auto s = readString(value, key, *field, what); !s) return fail(s.error());
    }
    return input;
}

}  // namespace talvane
