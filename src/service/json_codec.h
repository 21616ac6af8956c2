#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "catalog/records.h"
#include "core/result.h"
#include "execution/execution_records.h"

namespace talvane {

// True when JSON text nests arrays/objects deeper than limit. Copying and
// printing nlohmann values recurses once per level, so deep input is refused
// before it is parsed.
bool jsonNestingExceeds(std::string_view text, int limit);

// Compact JSON text; bytes that are not valid UTF-8 become U+FFFD. Never throws.
std::string encodeJson(const nlohmann::ordered_json& value);

// JSON text encoded already; answered as it stands.
struct JsonText {
    std::string text;
};

// The state as compact JSON, written straight into one string as the
// catalogue reads its rows (Catalog::visitState): the same text as
// encodeJson(nlohmann::ordered_json(state)), without building the state or
// a JSON value first.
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
Result<std::vector<std::int64_t>> decodeIdList(const nlohmann::json& value,
                                               const std::string& what);
Result<GroupInput> decodeGroupInput(const nlohmann::json& value, const std::string& what);
Result<EntryInput> decodeEntryInput(const nlohmann::json& value, const std::string& what);

}  // namespace talvane
