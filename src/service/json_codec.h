#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/records.h"
#include "core/result.h"
#include "execution/execution_records.h"

namespace talvane {

// Compact JSON text; bytes that are not valid UTF-8 become U+FFFD. Never throws.
std::string encodeJson(const nlohmann::ordered_json& value);

// Decoders for the bridge's argument values. `what` names the argument in
// messages ("参数格式不正确: 第 1 个参数必须是整数").
Result<std::int64_t> decodeInt64(const nlohmann::json& value, const std::string& what);
Result<std::vector<std::int64_t>> decodeIdList(const nlohmann::json& value,
                                               const std::string& what);
Result<GroupInput> decodeGroupInput(const nlohmann::json& value, const std::string& what);
Result<EntryInput> decodeEntryInput(const nlohmann::json& value, const std::string& what);

}  // namespace talvane
