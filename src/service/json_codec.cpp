/*
 * Turns JSON values into the service's parameter types and input records, and writes JSON text for
 * ordered values and for the whole state. Records are read by their field lists: decodeInput walks
 * the list and readField reads one field, calling decodeInput again for lists of records. A fault
 * inside a record carries only its own text; the functions for call arguments put the
 * bad-arguments text before it, the read functions leave it bare. The state is written piece by
 * piece in a fixed order of lists, and the size of the last one is shared between writers to
 * reserve memory.
 */
#include "service/json_codec.h"

#include <algorithm>
#include <atomic>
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

// A fault in a record's value, its text alone; a call's argument puts
// kBadArguments before it (withBadArguments).
std::unexpected<Error> badValue(const std::string& detail) {
    return fail(ErrorKind::Invalid, detail);
}

// Only the message is kept from the fault; the new error is Invalid in each case.
template <typename T>
Result<T> withBadArguments(Result<T> decoded) {
    if (!decoded) return badArgs(decoded.error().message);
    return decoded;
}

// The library keeps signed and unsigned integers apart and reports both as integers, so only the
// unsigned ones need the upper bound. 9223372036854775807 passes, one more is refused, and so is
// 1.0, which is a floating-point number.
bool isInt64(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Declared ahead because readField and decodeInput call each other.
template <typename Input>
Result<Input> decodeInput(const json& value, const std::string& what);

// Reads an optional field of an input object into out: absent or null keeps
// the default, any other type than the field's fails. A list of records is
// read record by record, each field as here.
template <typename T>
Status readField(const json& object, const char* key, T& out, const std::string& what) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return ok();
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (!isInt64(*it)) return badValue(fmt::format(texts::kFieldNotInteger, what, key));
        out = it->get<T>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return badValue(fmt::format(texts::kFieldNotBoolean, what, key));
        out = it->get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return badValue(fmt::format(texts::kFieldNotString, what, key));
        out = it->get<T>();
    } else {
        // A field of a type not handled above must be a list, or the build stops here.
        static_assert(json_detail::IsVector<T>::value);
        using Item = typename T::value_type;
        if (!it->is_array()) return badValue(fmt::format(texts::kFieldNotArray, what, key));
        // The name grows with each level, so a fault deep in a list tells the way to it.
        const std::string inner = fmt::format("{}的字段 {}", what, key);
        // Collected aside, so out keeps its default when a later item turns out wrong.
        T items;
        items.reserve(it->size());
        for (const json& item : *it) {
            if constexpr (std::is_same_v<Item, std::string>) {
                if (!item.is_string()) return badValue(fmt::format(texts::kNotStringList, inner));
                items.push_back(item.get<std::string>());
            } else {
                // Tested here because decodeInput takes null as a record of defaults; within a
                // list, null is a fault.
                if (!item.is_object()) return badValue(fmt::format(texts::kNotObject, inner));
                auto decoded = decodeInput<Item>(item, inner);
                if (!decoded) return fail(decoded.error());
                items.push_back(std::move(*decoded));
            }
        }
        out = std::move(items);
    }
    return ok();
}

// An input record from an object, field by field (its field list). Integers
// are read first, then booleans, then texts, then lists; the first wrong one
// is reported.
template <typename Input>
Result<Input> decodeInput(const json& value, const std::string& what) {
    Input input;
    if (value.is_null()) return input;
    if (!value.is_object()) return badValue(fmt::format(texts::kNotObject, what));
    Status status = ok();
    // Each pass reads the fields of one type, with void standing for the lists. A new field type
    // needs a pass here as well as a branch in readField, as a field that no pass matches is left
    // unread.
    const auto pass = [&]<typename Wanted>(std::type_identity<Wanted>) {
        forEachField<Input>([&](const auto& f) {
            auto& out = input.*(f.member);
            using T = std::remove_cvref_t<decltype(out)>;
            if constexpr (std::is_same_v<T, Wanted> ||
                          (std::is_void_v<Wanted> && json_detail::IsVector<T>::value)) {
                // After the first fault the remaining fields are skipped. With a wrong text listed
                // before a wrong integer, the integer is reported, since its pass runs first.
                if (status) status = readField(value, f.key, out, what);
            }
        });
    };
    pass(std::type_identity<std::int64_t>{});
    pass(std::type_identity<bool>{});
    pass(std::type_identity<std::string>{});
    pass(std::type_identity<void>{});  // the lists
    if (!status) return fail(status.error());
    return input;
}

// Appends a JSON value compactly, as nlohmann's dump does, with its texts
// (keys too) through appendJsonString: their invalid UTF-8 is replaced as in
// every other text on the wire.
void appendJson(std::string& out, const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        appendJsonString(out, value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendJson(out, value[i]);
        }
        out.push_back(']');
    } else if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        // An ordered object gives its keys in the order they were added, so the text keeps that
        // order.
        for (const auto& [key, item] : value.items()) {
            if (!first) out.push_back(',');
            first = false;
            appendJsonString(out, key);
            out.push_back(':');
            appendJson(out, item);
        }
        out.push_back('}');
    } else {
        out.append(value.dump());  // null, a boolean or a number: no text in it
    }
}

}  // namespace

// Scans the raw text once without building anything. Depth equal to the limit still passes: with
// limit 1, "[]" is accepted and "[[" is not. Syntax is not checked; any closing bracket lowers the
// depth, and mismatches are left to the parser.
bool jsonNestingExceeds(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Brackets inside a string do not nest.
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string. A backslash at
                // the very end just ends the loop.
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
    std::string out;
    appendJson(out, value);
    return out;
}

// Null is refused here, unlike in a record's field, where it keeps the default.
Result<std::int64_t> decodeInt64(const json& value, const std::string& what) {
    if (!isInt64(value)) return badArgs(fmt::format(texts::kNotInteger, what));
    return value.get<std::int64_t>();
}

Result<std::string> decodeString(const json& value, const std::string& what) {
    if (!value.is_string()) return badArgs(fmt::format(texts::kNotString, what));
    return value.get<std::string>();
}

Result<std::vector<std::int64_t>> decodeIdList(const json& value, const std::string& what) {
    std::vector<std::int64_t> ids;
    // Null reads as an empty list, while a single wrong item refuses the whole list.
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
    return withBadArguments(decodeInput<GroupInput>(value, what));
}

Result<EntryInput> decodeEntryInput(const json& value, const std::string& what) {
    return withBadArguments(decodeInput<EntryInput>(value, what));
}

Result<GroupInput> readGroupInput(const json& value, const std::string& what) {
    return decodeInput<GroupInput>(value, what);
}

Result<EntryInput> readEntryInput(const json& value, const std::string& what) {
    return decodeInput<EntryInput>(value, what);
}

Result<std::optional<ParameterValues>> decodeParameterValues(const json& value,
                                                             const std::string& what) {
    // Null gives no values at all, which differs from {}, where values are present but empty.
    if (value.is_null()) return std::optional<ParameterValues>();
    if (!value.is_object()) return badArgs(fmt::format(texts::kNotObject, what));
    ParameterValues values;
    values.items.reserve(value.size());
    // This JSON type keeps its keys sorted, so the items come in the order of their names, not in
    // the order sent.
    for (const auto& [name, text] : value.items()) {
        if (!text.is_string()) return badArgs(fmt::format(texts::kFieldNotString, what, name));
        values.items.emplace_back(name, text.get<std::string>());
    }
    return std::optional<ParameterValues>(std::move(values));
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
    // Reserves an eighth more than last time: after a state of 8000 bytes, 9000. The first writer
    // starts with 256. An outdated size costs only memory or a reallocation, not a wrong result.
    out_.reserve(std::max<std::size_t>(256, lastStateSize.load() + lastStateSize.load() / 8));
}

// Opens the lists up to the wanted one and closes those before it. An entry written first gives
// {"groups":[],"entries":[ before itself. A list already opened is not returned to, so callers
// must write groups, then entries, then settings; a group after an entry would land among the
// entries.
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
    // openList sets empty_ again for each new list, so a list's first item gets no comma.
    if (!empty_) out_.push_back(',');
    empty_ = false;
    appendJsonValue(out_, record);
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
    // Opens the lists nothing was written to, so an empty state still has all its keys, each with
    // [].
    openList(stateKeys().size() - 1);
    out_.append("]}");
    // Taken before the move below, after which the size of out_ says nothing.
    lastStateSize.store(out_.size());
    std::string text = std::move(out_);
    // A moved-from string may hold anything, so it is cleared. With the other two resets the
    // writer can start a new state, though the reserved memory has gone with the text.
    out_.clear();
    open_ = 0;
    empty_ = true;
    return text;
}

}  // namespace talvane
