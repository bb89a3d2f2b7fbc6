// The vault on the Secret Service (libsecret). The entry is found by the service and user
// attributes alone, whatever schema name its writer used, so that every shell shares it.
#include <libsecret/secret.h>

#include <cstring>
#include <memory>

#include "base/utf8.hpp"
#include "shared-signin/vault.hpp"

namespace ovela::signin {

namespace {

// Static, because libsecret gets only a pointer to it. The null name ends the attribute list, and
// the two names before it must match the keys used in make_attributes and in the lookup and clear
// calls.
const SecretSchema* schema() {
    static const SecretSchema s = {"ir.ovela.desktop.signin",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// This and the next three deleters let unique_ptr own GLib and libsecret objects, so that every
// early return releases them. unique_ptr skips the deleter for null, which g_error_free and
// g_object_unref do not accept.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
    void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
// Frees the list nodes and also drops the reference held on each item.
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

// Copies the message, so the result outlives the GError that the caller's unique_ptr frees on
// return. The fallback covers a failed call that left no error or no message.
std::string error_text(GError* error, const char* fallback) {
    if (error != nullptr && error->message != nullptr) return error->message;
    return fallback;
}

// Keeps only the identity between calls, no connection and no item handle. Each operation asks the
// service again, so it works on whatever entry exists at that moment.
class SecretServiceEntry final : public VaultEntry {
  public:
    explicit SecretServiceEntry(VaultIdentity identity) : identity_(std::move(identity)) {}

    std::expected<void, std::string> set_text(std::string_view text) override {
        // secret_value_new below is given length -1 and reads up to the first NUL, so a NUL inside
        // the text would cut the stored secret short.
        if (text.find('\0') != std::string_view::npos)
            return std::unexpected(std::string("the text to store holds a NUL byte"));
        // A string_view need not end in NUL; this copy supplies the terminator that c_str()
        // promises.
        const std::string value_text(text);
        // Searching comes first because the choice between replacing and creating depends on it.
        // The unlock flag is there because a locked item cannot take a new secret.
        auto found =
            search(static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
        if (!found) return std::unexpected(found.error());

        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(value_text.c_str(), -1, "text/plain"));
        GError* raw = nullptr;
        std::unique_ptr<GError, ErrorFree> error;
        // GLib represents an empty list as null, so this tests for at least one match. If several
        // match, only the first is changed.
        if (found->items) {
            // Replace the one entry in place; a writer that used another schema name is the
            // same entry.
            auto* item = static_cast<SecretItem*>(found->items.get()->data);
            // The item is borrowed from the list in found, which stays alive until the method
            // returns. On failure error takes over raw, and error_text copies the message before
            // it is freed.
            if (!secret_item_set_secret_sync(item, value.get(), nullptr, &raw)) {
                error.reset(raw);
                return std::unexpected(error_text(raw, "storing failed"));
            }
            return {};
        }
        // Reached only when nothing matched, so this creates the entry, in the default collection.
        // It reuses the service and the attributes of the search.
        if (!secret_service_store_sync(found->service.get(), schema(), found->attributes.get(),
                                       SECRET_COLLECTION_DEFAULT, label().c_str(), value.get(),
                                       nullptr, &raw)) {
            error.reset(raw);
            return std::unexpected(error_text(raw, "storing failed"));
        }
        return {};
    }

    std::expected<std::optional<std::string>, std::string> get_text() override {
        // Most starts find no entry. A search needs no session with the service, so it tells
        // that without the key exchange that reading a secret takes.
        auto exists = entry_exists();
        if (!exists) return std::unexpected(exists.error());
        if (!*exists) return std::optional<std::string>();

        GError* raw = nullptr;
        // The binary variant answers a SecretValue with its length instead of a C string, so
        // content that is not text can be told apart below. The final null ends the attribute
        // list.
        std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
            schema(), nullptr, &raw, "service", identity_.vault_service.c_str(), "username",
            identity_.vault_user.c_str(), nullptr));
        std::unique_ptr<GError, ErrorFree> error(raw);
        if (raw != nullptr) return std::unexpected(error_text(raw, "lookup failed"));
        // Null without an error means no match, as when another process removed the entry after
        // the check above.
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Built with the explicit length, so NUL bytes in the stored value are kept. A null
        // pointer gives an empty string, which counts as an existing entry with empty text.
        std::string text(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : length);
        // Like an undecodable blob elsewhere: an error, not "no entry".
        if (!base::valid_utf8(text))
            return std::unexpected(std::string("the stored secret is not UTF-8 text"));
        return std::optional<std::string>(std::move(text));
    }

    std::expected<void, std::string> remove() override {
        GError* raw = nullptr;
        // The returned flag is left unused: false without an error means that nothing matched,
        // which counts as success here.
        secret_password_clear_sync(schema(), nullptr, &raw, "service",
                                   identity_.vault_service.c_str(), "username",
                                   identity_.vault_user.c_str(), nullptr);
        std::unique_ptr<GError, ErrorFree> error(raw);
        if (raw != nullptr) return std::unexpected(error_text(raw, "deleting failed"));
        return {};
    }

  private:
    // The service and the entries that carry the shared attributes.
    struct Search {
        // Members are destroyed in reverse order, so the items and attributes are released before
        // the service they belong to.
        std::unique_ptr<SecretService, ObjectUnref> service;
        std::unique_ptr<GHashTable, HashUnref> attributes;
        std::unique_ptr<GList, ItemListFree> items;
    };

    // Returns the service and attributes along with the items, because set_text needs them again
    // to create an entry. No match is a success with null items; only a missing service or a
    // reported error fails.
    std::expected<Search, std::string> search(SecretSearchFlags flags) const {
        GError* raw = nullptr;
        Search found;
        found.service.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
        std::unique_ptr<GError, ErrorFree> error(raw);
        if (!found.service)
            return std::unexpected(error_text(raw, "the secret service is unavailable"));
        found.attributes.reset(make_attributes());
        // GLib requires the error location to be null before a call, and null afterwards is the
        // test for success below.
        raw = nullptr;
        found.items.reset(secret_service_search_sync(found.service.get(), schema(),
                                                     found.attributes.get(), flags, nullptr, &raw));
        error.reset(raw);
        if (raw != nullptr) return std::unexpected(error_text(raw, "search failed"));
        return found;
    }

    // Whether any entry, locked or not, carries the shared attributes.
    std::expected<bool, std::string> entry_exists() const {
        // Without flags the search neither unlocks anything nor collects all matches; one is
        // enough for a yes or no.
        auto found = search(SECRET_SEARCH_NONE);
        if (!found) return std::unexpected(found.error());
        return found->items != nullptr;
    }

    GHashTable* make_attributes() const {
        // The table frees its keys and values with g_free, so even the literals must be copied
        // with g_strdup.
        GHashTable* h = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(h, g_strdup("service"), g_strdup(identity_.vault_service.c_str()));
        g_hash_table_insert(h, g_strdup("username"), g_strdup(identity_.vault_user.c_str()));
        return h;
    }

    // Display text only, no part of the search. For user "shared" it starts with "shared."
    // followed by the service name.
    std::string label() const {
        return identity_.vault_user + "." + identity_.vault_service + " (Ovela shared sign-in)";
    }

    VaultIdentity identity_;
};

}  // namespace

std::expected<std::unique_ptr<VaultEntry>, std::string> open_vault_entry(
    const VaultIdentity& identity) {
    // The names later go through c_str() to C functions that stop at the first NUL, so a name with
    // one inside would be shortened and could address a different entry.
    if (identity.vault_service.empty() || identity.vault_user.empty() ||
        identity.vault_service.find('\0') != std::string::npos ||
        identity.vault_user.find('\0') != std::string::npos)
        return std::unexpected(std::string("invalid vault identity"));
    return std::unique_ptr<VaultEntry>(std::make_unique<SecretServiceEntry>(identity));
}

}  // namespace ovela::signin
