#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "catalog/records.h"
#include "core/fields.h"
#include "core/json_text.h"
#include "core/result.h"
#include "core/text.h"
#include "execution/execution_records.h"

namespace talvane {

// A value of a record's field as a JSON value: texts made valid UTF-8
// (toValidUtf8), enumerations as their wireText, lists as arrays and records
// as objects with every field of their list, in order. The value form of
// what toJson (core/json_text.h) writes.
template <typename T>
nlohmann::ordered_json jsonValue(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return toValidUtf8(value);
    } else if constexpr (TextMap<T>) {
        auto object = nlohmann::ordered_json::object();
        for (const auto& [name, text] : value.items) object[toValidUtf8(name)] = toValidUtf8(text);
        return object;
    } else if constexpr (std::is_enum_v<T>) {
        return std::string(wireText(value));
    } else if constexpr (json_detail::IsVector<T>::value) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& item : value) array.push_back(jsonValue(item));
        return array;
    } else if constexpr (HasFields<T>) {
        auto object = nlohmann::ordered_json::object();
        forEachField<T>([&](const auto& f) { object[f.key] = jsonValue(value.*(f.member)); });
        return object;
    } else {
        return value;
    }
}

// nlohmann's conversion for every record with a field list.
template <HasFields Record>
void to_json(nlohmann::ordered_json& j, const Record& record) {
    j = jsonValue(record);
}

// True when JSON text nests arrays/objects deeper than limit. Copying and
// printing nlohmann values recurses once per level, so deep input is refused
// before it is parsed.
bool jsonNestingExceeds(std::string_view text, int limit);

// Compact JSON text, as nlohmann's dump writes it; bytes that are not valid
// UTF-8 become U+FFFD as appendJsonString replaces them. Never throws.
std::string encodeJson(const nlohmann::ordered_json& value);

// JSON text encoded already; answered as it stands.
struct JsonText {
    std::string text;
};

// The state as compact JSON, written straight into one string as the
// catalogue reads its rows (Catalog::visitState): the same text as
// toJson(state) and encodeJson(nlohmann::ordered_json(state)), without
// building the state or a JSON value first.
class AppStateJsonWriter final : public StateVisitor {
public:
    AppStateJsonWriter();

    void group(const Group& group) override;
    void entry(const Entry& entry) override;
    void setting(const Setting& setting) override;

    // The finished text; the writer is empty afterwards.
    std::string finish();

private:
    template <typename Record>
    void item(std::size_t list, const Record& record);
    void openList(std::size_t list);

    std::string out_;
    std::size_t open_ = 0;  // lists opened so far (the state's fields in order)
    bool empty_ = true;     // nothing written in the open list yet
};

// Decoders for the bridge's argument values. `what` names the argument in
// messages ("参数格式不正确: 第 1 个参数必须是整数").
Result<std::int64_t> decodeInt64(const nlohmann::json& value, const std::string& what);
Result<std::string> decodeString(const nlohmann::json& value, const std::string& what);
Result<std::vector<std::int64_t>> decodeIdList(const nlohmann::json& value,
                                               const std::string& what);
Result<GroupInput> decodeGroupInput(const nlohmann::json& value, const std::string& what);
Result<EntryInput> decodeEntryInput(const nlohmann::json& value, const std::string& what);
// The input decoders' texts alone, without kBadArguments before them: for
// records read from a file rather than a call ("第 1 个分组的字段 name 必须是字符串").
Result<GroupInput> readGroupInput(const nlohmann::json& value, const std::string& what);
Result<EntryInput> readEntryInput(const nlohmann::json& value, const std::string& what);
// ExecuteEntry's values: an object of texts by parameter name; null or
// absent is no value.
Result<std::optional<ParameterValues>> decodeParameterValues(const nlohmann::json& value,
                                                             const std::string& what);

}  // namespace talvane
