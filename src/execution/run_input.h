#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/records.h"
#include "core/result.h"

namespace talvane {

// What a run is given beyond its entry: every parameter's value, the entry's
// environment variables with their secret values found, the texts to mask in
// what the run shows, and the values as its history record keeps them.
struct RunInput {
    // One value per parameter, in the entry's order.
    ParameterValues values;
    // The entry's variables, in order, each with its value (a secret one as
    // the keyring holds it, "" when it holds none).
    std::vector<std::pair<std::string, std::string>> environment;
    // Secret values (of 4 bytes or more) to replace by the mask.
    std::vector<std::string> secrets;
    // values with every secret parameter's value as the mask.
    ParameterValues recorded;
    // Who started the run; kept in its history record. A scheduled run that
    // finds the entry running is skipped (and recorded so).
    RunOrigin origin = RunOrigin::Window;
};

// Secret values shorter than this are not masked: they would mask too much.
inline constexpr std::size_t kMaskedSecretMinLength = 4;

// The environment name under which a parameter's value reaches the program:
// TALVANE_PARAM_ and its name in upper case.
std::string parameterVariableName(std::string_view parameter);

// The value of each of the entry's parameters, in order: the value given,
// or (for none or an empty one) the default, or "". Fails (Invalid) with
// "未知参数：{name}" for a name the entry has no parameter for, "缺少必填参数：
// {label}" for a required parameter left without a value, "参数值不在选项中：
// {label}" for a choice's value outside its options.
Result<ParameterValues> chooseParameterValues(const std::vector<Parameter>& parameters,
                                              const std::optional<ParameterValues>& given);

// Fails (Invalid, "密码参数不能放在参数字符串中") when a word of the argument
// string is a secret parameter's placeholder. An argument string that does
// not split into words passes (the run reports it).
Status checkSecretPlaceholders(const std::vector<Parameter>& parameters,
                               std::string_view arguments);

// The argument string's words with each word that is exactly "{name}" of a
// parameter replaced by its value (one word, whatever the value holds), then
// the values of the parameters no word placed, in the entry's order. Secret
// parameters only reach the environment. Fails as splitShellWords does.
Result<std::vector<std::string>> expandArguments(std::string_view arguments,
                                                 const std::vector<Parameter>& parameters,
                                                 const ParameterValues& values);

// Puts the values in a masked copy: secret parameters' values become the mask.
ParameterValues recordedValues(const std::vector<Parameter>& parameters,
                               const ParameterValues& values);

}  // namespace talvane
