#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// What appendJsonString appends for the text, without writing it: its length
// (quotes included), and whether the text is valid UTF-8 as it is (then the
// length is the text's own plus its escapes).
struct JsonStringSize {
    std::size_t bytes;
    bool validUtf8;
};
JsonStringSize measureJsonString(std::string_view text);

namespace json_detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace json_detail

// A record of texts by name, written as a JSON object: its `items` are the
// name/value pairs in order.
template <typename T>
concept TextMap = requires(const T& value) {
    { value.items } -> std::convertible_to<const std::vector<std::pair<std::string, std::string>>&>;
};

namespace json_detail {

// The bytes of a value's texts (a size hint for the output).
template <typename T>
std::size_t textSize(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.size();
    } else if constexpr (TextMap<T>) {
        std::size_t size = 0;
        for (const auto& [name, text] : value.items) size += name.size() + text.size() + 6;
        return size;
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
    } else if constexpr (TextMap<T>) {
        out.push_back('{');
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendJsonString(out, value.items[i].first);
            out.push_back(':');
            appendJsonString(out, value.items[i].second);
        }
        out.push_back('}');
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

// The length of what appendJsonValue appends for the value, found without
// writing it.
template <typename T>
std::size_t jsonSize(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? 4 : 5;
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr -
                                        digits);
    } else if constexpr (std::is_enum_v<T>) {
        return measureJsonString(wireText(value)).bytes;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return measureJsonString(value).bytes;
    } else if constexpr (TextMap<T>) {
        std::size_t size = value.items.empty() ? 2 : value.items.size() + 1;  // braces and commas
        for (const auto& [name, text] : value.items) {
            size += measureJsonString(name).bytes + 1 + measureJsonString(text).bytes;
        }
        return size;
    } else if constexpr (json_detail::IsVector<T>::value) {
        std::size_t size = value.empty() ? 2 : value.size() + 1;  // brackets and commas
        for (const auto& item : value) size += jsonSize(item);
        return size;
    } else {
        static_assert(HasFields<T>, "a record needs its RecordFields list");
        std::size_t size = 1;  // the closing brace; each field brings its opening brace or comma
        forEachField<T>([&](const auto& f) {
            size += 1 + std::char_traits<char>::length(f.key) + 3 + jsonSize(value.*(f.member));
        });
        return size;
    }
}

}  // namespace talvane
