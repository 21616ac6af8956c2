#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace talvane {

// A secret environment variable of an entry, as the keyring knows it: kept
// under the entry's id and the variable's name; the entry's name is only
// shown (in the item's label).
struct SecretVariable {
    std::int64_t entryId = 0;
    std::string entryName;
    std::string name;
};

// The desktop's keyring, for the values of entries' secret environment
// variables of one catalogue: each kept under its entry's id and its name,
// never in the catalogue, and never seen by another catalogue. Every call may
// block on the keyring; a keyring that does not answer fails the call.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The value kept for the variable; no value when none is kept.
    virtual Result<std::optional<std::string>> lookup(const SecretVariable& variable) = 0;
    // Keeps value for the variable, replacing what was kept.
    virtual Status store(const SecretVariable& variable, const std::string& value) = 0;
    // Forgets the variable's value (nothing kept is no failure).
    virtual Status remove(std::int64_t entryId, const std::string& name) = 0;
    // Forgets every value kept for the entry.
    virtual Status removeEntry(std::int64_t entryId) = 0;
    // Shows entryName in the labels of the values kept for the entry (after
    // the entry was renamed); nothing kept is no failure.
    virtual Status relabelEntry(std::int64_t entryId, const std::string& entryName) = 0;
};

}  // namespace talvane
