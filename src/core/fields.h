#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>

namespace talvane {

// Which of the catalogue's generic statements write a stored field's column:
// none (SQLite assigns it, or a statement of its own writes it), the INSERT
// only, or the INSERT and the UPDATE.
enum class Written { Never, OnInsert, Always };

// One field of a record: its key on the wire, its column when the record is
// stored (nullptr when it is not), its member, and when the column is written.
template <typename Record, typename T>
struct Field {
    const char* key;
    const char* column;
    T Record::*member;
    Written written;
};

// A field that exists only on the wire.
template <typename Record, typename T>
constexpr Field<Record, T> field(const char* key, T Record::*member) {
    return {key, nullptr, member, Written::Never};
}

// A field that is also a column of the record's table.
template <typename Record, typename T>
constexpr Field<Record, T> field(const char* key, const char* column, T Record::*member,
                                 Written written) {
    return {key, column, member, written};
}

// Each record's one list of fields, in wire order, as a specialisation with
// `static constexpr auto list = std::tuple{field(...), ...};` and, for a
// stored record, `static constexpr const char* table`. The SQL statements,
// the row reader and binder, the JSON encoder and the input decoders all
// walk this list; a field added to a record is added to its list only.
template <typename Record>
struct RecordFields;

template <typename T>
concept HasFields = requires {
    RecordFields<T>::list;
};

// Calls visit(field) for each of the record's fields, in order.
template <typename Record, typename Visit>
constexpr void forEachField(Visit&& visit) {
    std::apply([&](const auto&... fields) { (visit(fields), ...); }, RecordFields<Record>::list);
}

// Copies each field of from into the field of to with the same key and type.
template <typename From, typename To>
void copySameFields(const From& from, To& to) {
    forEachField<From>([&](const auto& source) {
        forEachField<To>([&](const auto& target) {
            using S = std::remove_cvref_t<decltype(from.*(source.member))>;
            using T = std::remove_cvref_t<decltype(to.*(target.member))>;
            if constexpr (std::is_same_v<S, T>) {
                if (std::string_view(source.key) == target.key) {
                    to.*(target.member) = from.*(source.member);
                }
            }
        });
    });
}

}  // namespace talvane
