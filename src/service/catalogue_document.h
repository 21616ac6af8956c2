#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/records.h"
#include "core/result.h"

namespace talvane {

// The catalogue as a file of its own, to carry it to another data folder
// or keep it: {"format": "talvane-catalogue", "version": 1, "groups": [...]},
// each group with its entries in their order. A group and an entry carry
// the fields a user gives them (GroupInput's, EntryInput's but the group
// id), in their lists' order; never ids, positions, counts, times or a
// secret's value: a secret environment variable is its name with
// "secret": true and "needsValue": true.
inline constexpr std::string_view kCatalogueFormat = "talvane-catalogue";
inline constexpr std::int64_t kCatalogueVersion = 1;
// The key a secret variable has in place of its value.
inline constexpr const char* kNeedsValueKey = "needsValue";

// The document of the state's groups and entries (in the state's order),
// indented by two spaces, with a line break at the end.
std::string catalogueDocument(const AppState& state);

// The groups and entries of a document, for Catalog::importGroups; a
// secret variable comes without a value (valueSet false). Refuses (Invalid)
// what is not a catalogue document (kNotCatalogueDocument), one of a newer
// version (kCatalogueDocumentNewer), and a field of the wrong type
// (kCatalogueDocumentMalformed and where it is).
Result<std::vector<ImportGroup>> readCatalogueDocument(std::string_view text);

}  // namespace talvane
