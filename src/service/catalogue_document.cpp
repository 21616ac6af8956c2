/*
 * Writes the catalogue's groups and entries as indented JSON text and reads such text back into
 * records for an import. Both directions work from the field lists of the input records, so a
 * field added to a list is written without a change here. Reading checks the envelope first
 * (nesting, syntax, format, version, groups), then hands each group and entry to the readers of
 * the JSON codec and stops at the first fault. A secret's value is dropped on the way out and
 * again on the way in.
 */
#include "service/catalogue_document.h"

#include <map>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fields.h"
#include "core/text.h"
#include "core/texts.h"
#include "service/json_codec.h"

namespace talvane {

namespace {

using ordered = nlohmann::ordered_json;
using json = nlohmann::json;

// Far deeper than a document nests (seven levels); refused before parsing.
constexpr int kMaxNesting = 64;

// True when f is the field of member (same record, same type).
template <typename F, typename Member>
constexpr bool isField(const F& f, Member member) {
    // Pointers to members of different types cannot be compared, so the comparison may only be
    // compiled when the types match.
    if constexpr (std::is_same_v<decltype(f.member), Member>) {
        return f.member == member;
    } else {
        return false;
    }
}

// Lists recurse item by item, which is how a variable inside an entry's environment reaches the
// first branch; other values go straight to jsonValue.
template <typename T>
ordered documentValue(const T& value) {
    if constexpr (std::is_same_v<T, EnvironmentVariable>) {
        // Whether the keyring holds a value is this catalogue's business;
        // a secret's value is nobody's.
        ordered object = ordered::object();
        forEachField<EnvironmentVariable>([&](const auto& f) {
            if (isField(f, &EnvironmentVariable::valueSet)) return;
            if (value.secret && isField(f, &EnvironmentVariable::value)) return;
            object[f.key] = jsonValue(value.*(f.member));
        });
        // Reading goes by the secret flag, not by this key.
        if (value.secret) object[kNeedsValueKey] = true;
        return object;
    } else if constexpr (json_detail::IsVector<T>::value) {
        // Set up as an array because a default-made value is null, and an empty list must be
        // written as [].
        ordered array = ordered::array();
        for (const auto& item : value) array.push_back(documentValue(item));
        return array;
    } else {
        return jsonValue(value);
    }
}

// The fields of Input the record has, in Input's order; an entry's group
// id is where the entry stands in the document.
template <typename Input, typename Record>
ordered inputFields(const Record& record) {
    // Going through an Input drops what only the stored record has, since just Input's own fields
    // are listed below.
    Input input;
    copySameFields(record, input);
    ordered object = ordered::object();
    forEachField<Input>([&](const auto& f) {
        // For a GroupInput this is false at compile time for each field, so nothing is skipped
        // there.
        if (isField(f, &EntryInput::groupId)) return;
        object[f.key] = documentValue(input.*(f.member));
    });
    return object;
}

std::unexpected<Error> notCatalogue() {
    return fail(ErrorKind::Invalid, texts::kNotCatalogueDocument);
}

std::unexpected<Error> malformed(const std::string& detail) {
    return fail(ErrorKind::Invalid, std::string(texts::kCatalogueDocumentMalformed) + detail);
}

}  // namespace

std::string catalogueDocument(const AppState& state) {
    // One pass sorts the entries by group and keeps their order: group ids 2, 1, 2 give group 2
    // the first and third entry and group 1 the second. An entry whose group id matches no group
    // is not written.
    std::map<std::int64_t, ordered> entriesOf;
    for (const Entry& entry : state.entries) {
        // An array already under this id is left as it is, so later entries append to it.
        auto [it, added] = entriesOf.try_emplace(entry.groupId, ordered::array());
        it->second.push_back(inputFields<EntryInput>(entry));
    }
    ordered groups = ordered::array();
    for (const Group& group : state.groups) {
        ordered object = inputFields<GroupInput>(group);
        const auto it = entriesOf.find(group.id);
        object["entries"] = it == entriesOf.end() ? ordered::array() : std::move(it->second);
        groups.push_back(std::move(object));
    }
    ordered document = ordered::object();
    document["format"] = kCatalogueFormat;
    document["version"] = kCatalogueVersion;
    document["groups"] = std::move(groups);
    // The dump would throw on invalid UTF-8 by default; here such bytes are replaced. Other
    // non-ASCII text is written as it is, not escaped.
    return document.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

Result<std::vector<ImportGroup>> readCatalogueDocument(std::string_view text) {
    if (jsonNestingExceeds(text, kMaxNesting)) return notCatalogue();
    // With exceptions off, a syntax error gives a discarded value, which the next line tests.
    // Invalid UTF-8 would count as a syntax error, hence the conversion first.
    const json document = json::parse(toValidUtf8(text), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return notCatalogue();
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kCatalogueFormat) {
        return notCatalogue();
    }
    const auto version = document.find("version");
    // The number is read in the form it is stored in, so a huge one cannot turn negative. 0, -1
    // and 1.0 are all refused here.
    if (version == document.end() || !version->is_number_integer() ||
        (version->is_number_unsigned() ? version->get<std::uint64_t>() < 1
                                       : version->get<std::int64_t>() < 1)) {
        return notCatalogue();
    }
    // The parser stores non-negative integers as unsigned, so a version that got this far takes
    // this test: 2 is refused as newer than 1.
    if (version->is_number_unsigned() &&
        version->get<std::uint64_t>() > static_cast<std::uint64_t>(kCatalogueVersion)) {
        return fail(ErrorKind::Invalid,
                    fmt::format(texts::kCatalogueDocumentNewer, version->get<std::uint64_t>(),
                                kCatalogueVersion));
    }
    const auto groups = document.find("groups");
    // A document must have its groups list, though it may be empty; a group's own entries may be
    // missing.
    if (groups == document.end() || !groups->is_array()) {
        return malformed(
            fmt::format(texts::kFieldNotArray, texts::kCatalogueDocumentWhat, "groups"));
    }
    std::vector<ImportGroup> read;
    read.reserve(groups->size());
    for (std::size_t g = 0; g < groups->size(); ++g) {
        const json& item = (*groups)[g];
        const std::string what = fmt::format(texts::kImportedGroupWhat, g + 1);
        if (!item.is_object()) return malformed(fmt::format(texts::kNotObject, what));
        auto group = readGroupInput(item, what);
        if (!group) return malformed(group.error().message);
        ImportGroup& into = read.emplace_back();
        into.group = std::move(*group);
        const auto entries = item.find("entries");
        // The group is already in the result and stays there without entries.
        if (entries == item.end() || entries->is_null()) continue;
        if (!entries->is_array())
            return malformed(fmt::format(texts::kFieldNotArray, what, "entries"));
        into.entries.reserve(entries->size());
        for (std::size_t e = 0; e < entries->size(); ++e) {
            const json& value = (*entries)[e];
            const std::string entryWhat = fmt::format(texts::kImportedEntryWhat, g + 1, e + 1);
            if (!value.is_object()) return malformed(fmt::format(texts::kNotObject, entryWhat));
            auto entry = readEntryInput(value, entryWhat);
            if (!entry) return malformed(entry.error().message);
            // The document holds no secret's value: there is none to keep.
            for (EnvironmentVariable& variable : entry->environment) {
                if (!variable.secret) continue;
                // A file edited by hand may hold a value beside the secret flag; it goes no
                // further than this.
                variable.value.clear();
                variable.valueSet = false;
            }
            into.entries.push_back(std::move(*entry));
        }
    }
    return read;
}

}  // namespace talvane
