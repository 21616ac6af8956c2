/*
 * Keeps the values of entry variables as keyring items, found again by matching their attributes
 * through blocking libsecret calls. Reads try the item scoped to this catalogue first; a scope
 * that owns unscoped items then falls back to those and moves the newest value over by way of the
 * normal store path. Storing and removing finish the scoped item before they touch unscoped ones.
 * The object holds only its constant scope, so the keyring is the sole state that calls share.
 */
#include "shell/dbus/secret_store_libsecret.h"

#include <libsecret/secret.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/texts.h"
#include "shell/dbus/session_bus.h"

namespace talvane {

namespace {

// These keys are saved with the items. Renaming one would leave existing items unmatched, and a
// renamed catalogue key would make scoped items look unscoped.
constexpr const char* kCatalogue = "catalogue";
constexpr const char* kEntry = "entry";
constexpr const char* kName = "name";

// Built once, on first use, and kept for the life of the process. The attributes left zeroed after
// the third end the list for libsecret. With SECRET_SCHEMA_NONE the schema's name takes part in
// matching, so changing it would hide the items already kept.
const SecretSchema* entrySchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.talvane.Talvane.EntryVariable";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {kCatalogue, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {kEntry, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {kName, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// Drops the list's reference on each item as well as the list itself. An empty GList is a null
// pointer, so a null ItemList means no items, not a failure.
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A table of the attributes to match or to give an item (values copied).
Attributes attributes(std::initializer_list<std::pair<const char*, std::string>> pairs) {
    // The table frees its keys and values with g_free, hence the g_strdup copies below.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [key, value] : pairs) {
        g_hash_table_insert(table.get(), g_strdup(key), g_strdup(value.c_str()));
    }
    return table;
}

// A text as an attribute value: D-Bus carries only valid UTF-8, so a path
// that is not is written as its bytes in hexadecimal after "bytes:" (no
// canonical path starts so: they cannot meet).
std::string attributeText(const std::string& text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
    std::string hex = "bytes:";
    // For example, the bytes of "/a" followed by 0xff become "bytes:2f61ff". The unsigned type
    // keeps bytes from 0x80 up at two digits, without a sign.
    for (const unsigned char byte : text) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The label is for people to read and is not used for matching, so replacing invalid bytes in the
// entry name is acceptable here, unlike in attributeText.
std::string itemLabel(const std::string& entryName, const std::string& name) {
    const dbus::GCharPtr valid(g_utf8_make_valid(entryName.c_str(), -1));
    return fmt::format(texts::kSecretLabel, valid.get(), name);
}

// The items matching the attributes (a subset match: an item may have more),
// unlocked when they can be.
Result<ItemList> searchItems(const Attributes& match) {
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL the search would return one match at most.
    GList* found = secret_service_search_sync(
        nullptr, entrySchema(), match.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    ItemList items(found);
    // The error decides, not the list: a null list without an error means nothing matched.
    if (error != nullptr) return fail(dbus::takeError(error));
    return items;
}

// The item's attribute value; none when the item lacks it.
std::optional<std::string> itemAttribute(SecretItem* item, const char* key) {
    const Attributes all(secret_item_get_attributes(item));
    const auto* value = static_cast<const char*>(g_hash_table_lookup(all.get(), key));
    if (value == nullptr) return std::nullopt;
    // The value belongs to the table, which is released on return, so it is copied out.
    return std::string(value);
}

// The items of the entry (and of the variable `name`, when not null) that
// were kept before values had a catalogue: those without the attribute.
Result<ItemList> unscopedItems(const std::string& entry, const std::string* name) {
    // A search can ask for attributes that are present but not for one that is absent, so this
    // matches on the entry alone, or entry and name, and filters the results itself.
    const Attributes match = name != nullptr ? attributes({{kEntry, entry}, {kName, *name}})
                                             : attributes({{kEntry, entry}});
    auto found = searchItems(match);
    if (!found) return fail(found.error());
    GList* kept = nullptr;
    for (GList* it = found->get(); it != nullptr; it = it->next) {
        auto* item = SECRET_ITEM(it->data);
        // The found list drops its references on return, so each kept item needs one of its own.
        // Prepending and reversing at the end preserves the search order without walking the list
        // for each item.
        if (!itemAttribute(item, kCatalogue)) kept = g_list_prepend(kept, g_object_ref(item));
    }
    return ItemList(g_list_reverse(kept));
}

// The item's value, read from the keyring.
Result<std::string> itemSecret(SecretItem* item) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) return fail(dbus::takeError(error));
    const SecretValuePtr value(secret_item_get_secret(item));
    // A load can succeed and still leave no value to read; that is reported as a locked keyring,
    // not as an empty value.
    if (!value) return fail(ErrorKind::System, texts::kKeyringLocked);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

}  // namespace

SecretStoreLibsecret::SecretStoreLibsecret(const SecretScope& scope)
    : catalogue_(attributeText(scope.catalogue)), ownsUnscopedItems_(scope.ownsUnscopedItems) {}

Result<std::optional<std::string>> SecretStoreLibsecret::lookupScoped(
    const SecretVariable& variable) {
    const Attributes match = attributes({{kCatalogue, catalogue_},
                                         {kEntry, std::to_string(variable.entryId)},
                                         {kName, variable.name}});
    GError* error = nullptr;
    gchar* value = secret_password_lookupv_sync(entrySchema(), match.get(), nullptr, &error);
    // Null is also the answer when nothing matches, so only the error tells a failure from a
    // missing value.
    if (error != nullptr) return fail(dbus::takeError(error));
    if (value == nullptr) return std::optional<std::string>();
    std::optional<std::string> found(value);
    secret_password_free(value);
    return found;
}

Result<std::optional<std::string>> SecretStoreLibsecret::lookup(const SecretVariable& variable) {
    auto scoped = lookupScoped(variable);
    // An error returns here too: a failed search does not show that the scoped item is missing, so
    // it must not start a move.
    if (!scoped || *scoped || !ownsUnscopedItems_) return scoped;
    // A value kept before values had a catalogue moves to a scoped item.
    auto old = unscopedItems(std::to_string(variable.entryId), &variable.name);
    if (!old) return fail(old.error());
    SecretItem* newest = nullptr;
    for (GList* it = old->get(); it != nullptr; it = it->next) {
        auto* item = SECRET_ITEM(it->data);
        if (newest == nullptr ||
            secret_item_get_modified(item) > secret_item_get_modified(newest)) {
            newest = item;
        }
    }
    if (newest == nullptr) return std::optional<std::string>();
    auto value = itemSecret(newest);
    if (!value) return fail(value.error());
    // store forgets the old items once the scoped one is kept; if the keyring
    // does not take it, the old items stay for the next lookup.
    if (auto stored = store(variable, *value); !stored) {
        logError(std::string(texts::kSecretNotMoved) + stored.error().message);
    }
    // The value has been read, so the lookup succeeds even if the move failed. It is moved out
    // only now because store needed it above.
    return std::optional<std::string>(std::move(*value));
}

Status SecretStoreLibsecret::store(const SecretVariable& variable, const std::string& value) {
    const std::string entry = std::to_string(variable.entryId);
    const Attributes item =
        attributes({{kCatalogue, catalogue_}, {kEntry, entry}, {kName, variable.name}});
    const std::string label = itemLabel(variable.entryName, variable.name);
    GError* error = nullptr;
    // An item that already has these same attributes is updated, so storing again does not add a
    // duplicate.
    const gboolean stored =
        secret_password_storev_sync(entrySchema(), item.get(), SECRET_COLLECTION_DEFAULT,
                                    label.c_str(), value.c_str(), nullptr, &error);
    if (!stored || error != nullptr) return fail(dbus::takeError(error));
    // This runs only after the new value is kept, so a failure before it cannot lose the old one.
    // A failure to remove is just logged: lookup prefers the scoped item, so the leftover does not
    // hide the new value.
    if (ownsUnscopedItems_) {
        // An old item of the variable holds a value this one replaces.
        if (auto removed = removeUnscoped(variable.entryId, &variable.name); !removed) {
            logError(std::string(texts::kSecretOldItemKept) + removed.error().message);
        }
    }
    return ok();
}

Status SecretStoreLibsecret::remove(std::int64_t entryId, const std::string& name) {
    const Attributes match =
        attributes({{kCatalogue, catalogue_}, {kEntry, std::to_string(entryId)}, {kName, name}});
    GError* error = nullptr;
    (void)secret_password_clearv_sync(entrySchema(), match.get(), nullptr, &error);
    // The ignored result is also false when nothing matched, so forgetting an absent value counts
    // as success.
    if (error != nullptr) return fail(dbus::takeError(error));
    // Without this, the next lookup would find the old item and bring the forgotten value back.
    if (ownsUnscopedItems_) return removeUnscoped(entryId, &name);
    return ok();
}

Status SecretStoreLibsecret::removeEntry(std::int64_t entryId) {
    // Leaving out the name makes the match cover every variable of the entry in this catalogue.
    const Attributes match =
        attributes({{kCatalogue, catalogue_}, {kEntry, std::to_string(entryId)}});
    GError* error = nullptr;
    (void)secret_password_clearv_sync(entrySchema(), match.get(), nullptr, &error);
    if (error != nullptr) return fail(dbus::takeError(error));
    if (ownsUnscopedItems_) return removeUnscoped(entryId, nullptr);
    return ok();
}

// Matches scoped items only; an unscoped one gets a current label when lookup moves it. The first
// failure ends the loop with earlier items already relabelled, and a repeated call skips those.
Status SecretStoreLibsecret::relabelEntry(std::int64_t entryId, const std::string& entryName) {
    auto items =
        searchItems(attributes({{kCatalogue, catalogue_}, {kEntry, std::to_string(entryId)}}));
    if (!items) return fail(items.error());
    for (GList* it = items->get(); it != nullptr; it = it->next) {
        auto* item = SECRET_ITEM(it->data);
        const std::optional<std::string> name = itemAttribute(item, kName);
        if (!name) continue;
        const std::string label = itemLabel(entryName, *name);
        const dbus::GCharPtr current(secret_item_get_label(item));
        // An unchanged label is not written again, which saves a call to the keyring service.
        if (current && label == current.get()) continue;
        GError* error = nullptr;
        if (!secret_item_set_label_sync(item, label.c_str(), nullptr, &error)) {
            return fail(dbus::takeError(error));
        }
    }
    return ok();
}

// The match ignores the catalogue, so callers check ownsUnscopedItems_ first. Items deleted before
// a failure stay deleted, and finding none is a success.
Status SecretStoreLibsecret::removeUnscoped(std::int64_t entryId, const std::string* name) {
    auto items = unscopedItems(std::to_string(entryId), name);
    if (!items) return fail(items.error());
    for (GList* it = items->get(); it != nullptr; it = it->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(it->data), nullptr, &error)) {
            return fail(dbus::takeError(error));
        }
    }
    return ok();
}

}  // namespace talvane
