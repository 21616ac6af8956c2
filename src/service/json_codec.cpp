#include "service/json_codec.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "core/json_text.h"
#include "core/texts.h"

namespace talvane {

using json = nlohmann::json;

namespace {

std::unexpected<Error> badArgs(const std::string& detail) {
    return fail(ErrorKind::Invalid, std::string(texts::kBadArguments) + detail);
}

bool isInt64(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Reads an optional field of an input object into out: absent or null keeps
// the default, any other type than the field's fails.
template <typename T>
Status readField(const json& object, const char* key, T& out, const std::string& what) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return ok();
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (!isInt64(*it)) return badArgs(fmt::format(texts::kFieldNotInteger, what, key));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return badArgs(fmt::format(texts::kFieldNotBoolean, what, key));
    } else {
        static_assert(std::is_same_v<T, std::string>);
        if (!it->is_string()) return badArgs(fmt::format(texts::kFieldNotString, what, key));
    }
    out = it->get<T>();
    return ok();
}

// An input record from an object, field by field (its field list). Integers
// are read first, then booleans, then texts; the first wrong one is reported.
template <typename Input>
Result<Input> decodeInput(const json& value, const std::string& what) {
    Input input;
    if (value.is_null()) return input;
    if (!value.is_object()) return badArgs(fmt::format(texts::kNotObject, what));
    Status status = ok();
    const auto pass = [&]<typename Wanted>(std::type_identity<Wanted>) {
        forEachField<Input>([&](const auto& f) {
            auto& out = input.*(f.member);
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(out)>, Wanted>) {
                if (status) status = readField(value, f.key, out, what);
            }
        });
    };
    pass(std::type_identity<std::int64_t>{});
    pass(std::type_identity<bool>{});
    pass(std::type_identity<std::string>{});
    if (!status) return fail(status.error());
    return input;
}

// How long the UTF-8 sequence at text[pos] is, or how much of it is there:
// the lead byte and the continuation bytes that fit it (Unicode's maximal
// subpart; at least the one byte when it cannot start a character).
struct Utf8Span {
    std::size_t length;
    bool complete;
};

Utf8Span utf8Span(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (; length <= need; ++length) {
        if (pos + length >= text.size()) return {length, false};
        const unsigned char c = byte(pos + length);
        if (c < low || c > high) return {length, false};
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

// Appends text as a JSON string literal exactly as encodeJson writes it: each
// maximal subpart of an invalid UTF-8 sequence becomes one U+FFFD
// (nlohmann's replace handler), then the escaping is appendJsonString's.
void appendText(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Span span = utf8Span(text, pos);
        if (!span.complete) break;
        pos += span.length;
    }
    if (pos == text.size()) {
        appendJsonString(out, text);
        return;
    }
    // Invalid UTF-8 (rare): replace the faulty subparts first.
    std::string valid(text.substr(0, pos));
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            valid.push_back(text[pos++]);
            continue;
        }
        const Utf8Span span = utf8Span(text, pos);
        valid.append(span.complete ? text.substr(pos, span.length) : "\xEF\xBF\xBD");
        pos += span.length;
    }
    appendJsonString(out, valid);
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// Appends a value as compact JSON: numbers, booleans, texts, lists as arrays
// and records as objects with their fields in list order.
template <typename T>
void appendValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    } else if constexpr (std::is_same_v<T, std::string>) {
        appendText(out, value);
    } else if constexpr (IsVector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendValue(out, value[i]);
        }
        out.push_back(']');
    } else {
        char separator = '{';
        forEachField<T>([&](const auto& f) {
            out.push_back(separator);
            separator = ',';
            out.push_back('"');
            out.append(f.key);
            out.append("\":");
            appendValue(out, value.*(f.member));
        });
        out.push_back('}');
    }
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
    if (!isInt64(value)) return badArgs(fmt::format(texts::kNotInteger, what));
    return value.get<std::int64_t>();
}

Result<std::vector<std::int64_t>> decodeIdList(const json& value, const std::string& what) {
    std::vector<std::int64_t> ids;
    if (value.is_null()) return ids;
    if (!value.is_array()) return badArgs(fmt::format(texts::kNotIntegerList, what));
    ids.reserve(value.size());
    for (const auto& item : value) {
        if (!isInt64(item)) return badArgs(fmt::format(texts::kNotIntegerList, what));
        ids.push_back(item.get<std::int64_t>());
    }
    return ids;
}

Result<GroupInput> decodeGroupInput(const json& value, const std::string& what) {
    return decodeInput<GroupInput>(value, what);
}

Result<EntryInput> decodeEntryInput(const json& value, const std::string& what) {
    return decodeInput<EntryInput>(value, what);
}

namespace {

// The state's list keys in order ("groups", "entries", "settings").
const std::vector<const char*>& stateKeys() {
    static const std::vector<const char*> keys = [] {
        std::vector<const char*> k;
        forEachField<AppState>([&](const auto& f) { k.push_back(f.key); });
        return k;
    }();
    return keys;
}

// The size of the last state written. The next one is about as large;
// reserving that at once spares copying (and touching fresh memory for) a
// string that grows while it is written.
std::atomic<std::size_t> lastStateSize{0};

}  // namespace

AppStateJsonWriter::AppStateJsonWriter() {
    out_.reserve(std::max<std::size_t>(256, lastStateSize.load() + lastStateSize.load() / 8));
}

void AppStateJsonWriter::openList(std::size_t list) {
    while (open_ <= list) {
        out_.append(open_ == 0 ? "{\"" : "],\"");
        out_.append(stateKeys()[open_]);
        out_.append("\":[");
        ++open_;
        empty_ = true;
    }
}

template <typename Record>
void AppStateJsonWriter::item(std::size_t list, const Record& record) {
    openList(list);
    if (!empty_) out_.push_back(',');
    empty_ = false;
    appendValue(out_, record);
}

void AppStateJsonWriter::group(const Group& group) {
    item(0, group);
}

void AppStateJsonWriter::entry(const Entry& entry) {
    item(1, entry);
}

void AppStateJsonWriter::setting(const Setting& setting) {
    item(2, setting);
}

std::string AppStateJsonWriter::finish() {
    openList(stateKeys().size() - 1);
    out_.append("]}");
    lastStateSize.store(out_.size());
    std::string text = std::move(out_);
    out_.clear();
    open_ = 0;
    empty_ = true;
    return text;
}

}  // namespace talvane
