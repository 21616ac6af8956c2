#pragma once

#include "ports/secret_store.h"

namespace talvane {

// The SecretStore on the Secret Service API (libsecret): the session bus's
// org.freedesktop.secrets (GNOME Keyring, KWallet…), items in its default
// collection with the attributes "entry" (the entry's id) and "name".
class SecretStoreLibsecret final : public SecretStore {
public:
    Result<std::optional<std::string>> lookup(std::int64_t entryId,
                                              const std::string& name) override;
    Status store(std::int64_t entryId, const std::string& name, const std::string& value) override;
    Status remove(std::int64_t entryId, const std::string& name) override;
    Status removeEntry(std::int64_t entryId) override;
};

}  // namespace talvane
