#pragma once

#include <string>

#include "ports/secret_store.h"

namespace talvane {

// The catalogue a SecretStoreLibsecret keeps values for.
struct SecretScope {
    // The catalogue's identity: its data folder's canonical path.
    std::string catalogue;
    // True for the default data folder's catalogue. It also owns the items
    // kept before values were scoped to a catalogue (those without the
    // "catalogue" attribute): a lookup that finds no scoped value moves the
    // old item's value to a scoped item, and storing or forgetting a value
    // forgets the old item too. Other catalogues never touch those items.
    bool ownsUnscopedItems = false;
};

// The SecretStore on the Secret Service API (libsecret): the session bus's
// org.freedesktop.secrets (GNOME Keyring, KWallet…), items of the schema
// org.talvane.Talvane.EntryVariable in its default collection with the
// attributes "catalogue" (the scope's catalogue), "entry" (the entry's id)
// and "name", labelled "Talvane: <entry name> — <name>". Safe to call from
// any thread.
class SecretStoreLibsecret final : public SecretStore {
public:
    explicit SecretStoreLibsecret(const SecretScope& scope);

    Result<std::optional<std::string>> lookup(const SecretVariable& variable) override;
    Status store(const SecretVariable& variable, const std::string& value) override;
    Status remove(std::int64_t entryId, const std::string& name) override;
    Status removeEntry(std::int64_t entryId) override;
    Status relabelEntry(std::int64_t entryId, const std::string& entryName) override;

private:
    // The scoped item's value, without looking at unscoped items.
    Result<std::optional<std::string>> lookupScoped(const SecretVariable& variable);
    // Forgets the unscoped items of the entry: of the variable `name`, or of
    // every variable when name is null.
    Status removeUnscoped(std::int64_t entryId, const std::string* name);

    // The "catalogue" attribute's value (valid UTF-8, as D-Bus wants).
    const std::string catalogue_;
    const bool ownsUnscopedItems_;
};

}  // namespace talvane
