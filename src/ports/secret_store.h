#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace talvane {

// The desktop's keyring, for the values of entries' secret environment
// variables: each kept under its entry's id and its name, never in the
// catalogue. Every call may block on the keyring; a keyring that does not
// answer fails the call.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The value kept for the variable; no value when none is kept.
    virtual Result<std::optional<std::string>> lookup(std::int64_t entryId,
                                                      const std::string& name) = 0;
    // Keeps value for the variable, replacing what was kept.
    virtual Status store(std::int64_t entryId, const std::string& name,
                         const std::string& value) = 0;
    // Forgets the variable's value (nothing kept is no failure).
    virtual Status remove(std::int64_t entryId, const std::string& name) = 0;
    // Forgets every value kept for the entry.
    virtual Status removeEntry(std::int64_t entryId) = 0;
};

}  // namespace talvane
