#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/fields.h"

namespace talvane {

// Appends the text as a JSON string literal (with its quotes), byte for byte
// what nlohmann::json's compact dump writes for the same text after
// toValidUtf8: invalid UTF-8 becomes U+FFFD, '"' and '\\' and the control
// characters below U+0020 are escaped, everything else is copied as it is.
// Runs of plain characters are copied at once, which keeps large outputs
// cheap to encode. This is the one place texts are made valid for the wire.
void appendJsonString(std::string& out, std::string_view text);

namespace json_detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// The bytes of a value's texts (a size hint for the output).
template <typename T>
std::size_t textSize(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.size();
    } else if constexpr (IsVector<T>::value) {
        std::size_t size = 0;
        for (const auto& item : value) size += textSize(item);
        return size;
    } else if constexpr (HasFields<T>) {
        std::size_t size = 0;
        forEachField<T>([&](const auto& f) { size += textSize(value.*(f.member)) + 24; });
        return size;
    } else {
        return 0;
    }
}

}  // namespace json_detail

// Appends a value as compact JSON: booleans, integers, texts, enumerations
// as their wireText (found by argument-dependent lookup), lists as arrays and
// records as objects with every field of their list, in order.
template <typename T>
void appendJsonValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    } else if constexpr (std::is_enum_v<T>) {
        appendJsonString(out, wireText(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        appendJsonString(out, value);
    } else if constexpr (json_detail::IsVector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendJsonValue(out, value[i]);
        }
        out.push_back(']');
    } else {
        static_assert(HasFields<T>, "a record needs its RecordFields list");
        char separator = '{';
        forEachField<T>([&](const auto& f) {
            out.push_back(separator);
            separator = ',';
            out.push_back('"');
            out.append(f.key);
            out.append("\":");
            appendJsonValue(out, value.*(f.member));
        });
        out.push_back('}');
    }
}

// The value as compact JSON text (see appendJsonValue).
template <typename T>
std::string toJson(const T& value) {
    std::string out;
    out.reserve(json_detail::textSize(value) + 64);
    appendJsonValue(out, value);
    return out;
}

}  // namespace talvane
