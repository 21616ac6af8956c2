/*
 * Turns an entry's parameters and the values given for a run into the argument words, environment
 * names and history values of that run. chooseParameterValues settles one value per parameter, and
 * expandArguments and recordedValues work on such a set, looking values up by parameter name.
 * Secret values are kept out of the argument words and masked in the recorded copy.
 */
#include "execution/run_input.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/texts.h"
#include "execution/shell_words.h"

namespace talvane {

namespace {

std::string placeholder(std::string_view name) {
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict for
    // a literal + a temporary string.
    std::string text = "{";
    text.append(name);
    text += '}';
    return text;
}

}  // namespace

std::string parameterVariableName(std::string_view parameter) {
    std::string name = "TALVANE_PARAM_";
    for (const char c : parameter) {
        // Only ASCII a to z change, whatever the locale; other bytes pass through, so "out_2"
        // gives TALVANE_PARAM_OUT_2.
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return name;
}

Result<ParameterValues> chooseParameterValues(const std::vector<Parameter>& parameters,
                                              const std::optional<ParameterValues>& given) {
    if (given) {
        for (const auto& [name, value] : given->items) {
            const bool known =
                std::ranges::any_of(parameters, [&](const Parameter& p) { return p.name == name; });
            if (!known)
                return fail(ErrorKind::Invalid, fmt::format(texts::kParameterUnknown, name));
        }
    }
    ParameterValues values;
    values.items.reserve(parameters.size());
    for (const Parameter& p : parameters) {
        const std::string* value = given ? given->find(p.name) : nullptr;
        std::string chosen = value != nullptr ? *value : std::string();
        // A secret never falls back to its default, so a required secret given as empty fails just
        // below.
        if (chosen.empty() && p.kind != "secret") chosen = p.defaultValue;
        if (chosen.empty() && p.required) {
            return fail(ErrorKind::Invalid, fmt::format(texts::kParameterMissing, p.label));
        }
        // Runs after the default is filled in, so a default outside the choices fails too, while
        // an optional choice may stay empty.
        if (p.kind == "choice" && !chosen.empty() &&
            std::ranges::find(p.choices, chosen) == p.choices.end()) {
            return fail(ErrorKind::Invalid, fmt::format(texts::kParameterNotAChoice, p.label));
        }
        values.items.emplace_back(p.name, std::move(chosen));
    }
    return values;
}

Status checkSecretPlaceholders(const std::vector<Parameter>& parameters,
                               std::string_view arguments) {
    const bool anySecret =
        std::ranges::any_of(parameters, [](const Parameter& p) { return p.kind == "secret"; });
    if (!anySecret) return ok();
    auto words = splitShellWords(arguments);
    if (!words) return ok();
    for (const Parameter& p : parameters) {
        if (p.kind != "secret") continue;
        if (std::ranges::find(*words, placeholder(p.name)) != words->end()) {
            return fail(ErrorKind::Invalid, texts::kSecretPlaceholder);
        }
    }
    return ok();
}

Result<std::vector<std::string>> expandArguments(std::string_view arguments,
                                                 const std::vector<Parameter>& parameters,
                                                 const ParameterValues& values) {
    auto words = splitShellWords(arguments);
    if (!words) return fail(words.error());
    if (parameters.empty()) return words;
    std::vector<bool> placed(parameters.size(), false);
    for (std::string& word : *words) {
        // Three characters is the shortest placeholder, such as "{a}"; "{}" and words like
        // "--out={a}" stay literal.
        if (word.size() < 3 || word.front() != '{' || word.back() != '}') continue;
        const std::string_view name = std::string_view(word).substr(1, word.size() - 2);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (parameters[i].name != name) continue;
            if (parameters[i].kind == "secret") {
                return fail(ErrorKind::Invalid, texts::kSecretPlaceholder);
            }
            const std::string* value = values.find(name);
            // The value replaces the whole word after splitting, so spaces or quotes in it cannot
            // create more words, and a value that looks like a placeholder is not expanded again.
            word = value != nullptr ? *value : std::string();
            placed[i] = true;
            break;
        }
    }
    // With arguments "-o {out}", out = "a b" and mode = "fast", the result is "-o", "a b", "fast":
    // mode had no placeholder and goes last. An empty value is still appended as an empty word,
    // which keeps later positions stable.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (placed[i] || parameters[i].kind == "secret") continue;
        const std::string* value = values.find(parameters[i].name);
        words->push_back(value != nullptr ? *value : std::string());
    }
    return words;
}

ParameterValues recordedValues(const std::vector<Parameter>& parameters,
                               const ParameterValues& values) {
    // Works on a copy, so the caller's values keep the real secrets. The mask also replaces an
    // empty secret.
    ParameterValues recorded = values;
    for (auto& [name, value] : recorded.items) {
        for (const Parameter& p : parameters) {
            if (p.name == name && p.kind == "secret") value = std::string(texts::kSecretMask);
        }
    }
    return recorded;
}

}  // namespace talvane
