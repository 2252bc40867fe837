// The keychain on Linux: the desktop's Secret Service, reached over D-Bus through libsecret.
//
// Each (service, account) pair is one generic password item with the attributes "service" and
// "account". The schema does not match on its name, so an item another tool made with the
// same two attributes is found and replaced rather than shadowed by a second one.
//
// Every call here blocks on D-Bus and may wait for the user to answer an unlock prompt; the
// keychain is only ever used from blocking workers. The service connection is made anew for
// each read and write (libsecret shares it while anyone holds it), so a keyring daemon that
// restarts between two calls is simply reached again.

#include "base/wipe.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kilu::platform {

namespace {

using gtk::GObjectPtr;

constexpr char const* item_label = "Kilu Rezurod store key";

SecretSchema const* generic_password_schema()
{
    static SecretSchema const schema = [] {
        SecretSchema built {};
        built.name = "org.freedesktop.Secret.Generic";
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        built.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return built;
    }();
    return &schema;
}

// The message names what failed and why, for the log; it never holds the secret.
Error failure(char const* what, GError const* error)
{
    std::string message = what;
    if (error) {
        message += ": ";
        message += error->message;
    }
    return Error::from(std::move(message));
}

// An owner for the list of items a search answers, references and all.
class ItemList {
public:
    explicit ItemList(GList* items)
        : m_items(items)
    {
    }
    ItemList(ItemList&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr))
    {
    }
    ItemList& operator=(ItemList&&) = delete;
    ItemList(ItemList const&) = delete;
    ItemList& operator=(ItemList const&) = delete;
    ~ItemList() { g_list_free_full(m_items, g_object_unref); }

    std::vector<SecretItem*> items() const
    {
        std::vector<SecretItem*> items;
        for (GList* link = m_items; link; link = link->next)
            items.push_back(SECRET_ITEM(link->data));
        return items;
    }

private:
    GList* m_items;
};

Result<GObjectPtr<SecretService>> connect_to_service()
{
    g_autoptr(GError) error = nullptr;
    // Opening the transfer session now lets the search below load secrets without a second
    // round trip for it.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return failure("Could not reach the Secret Service", error);
    return GObjectPtr<SecretService>::adopt(service);
}

// Answers every item with the given attributes, in every collection, locked or not. Locked
// items are offered to the service for unlocking (which may prompt the user); with
// load_secrets, secrets are loaded for those that end up unlocked.
Result<ItemList> search_items(SecretService* service, GHashTable* attributes, bool load_secrets)
{
    g_autoptr(GError) error = nullptr;
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (load_secrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GList* items = secret_service_search_sync(
        service, generic_password_schema(), attributes, static_cast<SecretSearchFlags>(flags), nullptr, &error);
    if (error) {
        g_list_free_full(items, g_object_unref);
        return failure("Could not search the Secret Service", error);
    }
    return ItemList(items);
}

Result<void> store_item(SecretService* service, GHashTable* attributes, SecretValue* value)
{
    g_autoptr(GError) error = nullptr;
    if (!secret_service_store_sync(
            service, generic_password_schema(), attributes, SECRET_COLLECTION_DEFAULT, item_label, value, nullptr, &error))
        return failure("Could not store the password in the Secret Service", error);
    return {};
}

Result<void> replace_secret(SecretItem* item, SecretValue* value)
{
    if (secret_item_get_locked(item))
        return Error::from("The keychain item is locked");
    g_autoptr(GError) error = nullptr;
    if (!secret_item_set_secret_sync(item, value, nullptr, &error))
        return failure("Could not replace the password in the Secret Service", error);
    return {};
}

// The item's secret as text, or why it cannot be had.
Result<std::string> secret_text(SecretItem* item)
{
    if (secret_item_get_locked(item))
        return Error::from("The keychain item is locked");
    g_autoptr(SecretValue) value = secret_item_get_secret(item);
    if (!value)
        return Error::from("The keychain item's secret could not be loaded");
    gsize length = 0;
    gchar const* bytes = secret_value_get(value, &length);
    // A text password holds no NUL bytes; g_utf8_validate rejects those within the length.
    if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
        return Error::from("The keychain item's secret is not text");
    return std::string(bytes, length);
}

class LibsecretEntry final : public KeychainEntry {
public:
    LibsecretEntry(std::string service, std::string account)
        : m_service(std::move(service))
        , m_account(std::move(account))
    {
    }

    PasswordRead read_password() override
    {
        auto service = connect_to_service();
        if (service.is_error())
            return service.release_error();
        g_autoptr(GHashTable) attributes = make_attributes();
        auto found = search_items(service.value().get(), attributes, true);
        if (found.is_error())
            return found.release_error();
        auto const items = found.value().items();
        if (items.empty())
            return NoSuchItem {};

        // Another tool may have left an item with the same attributes in a second collection.
        // The one changed most recently is the one in use; if none can be read, the reason
        // the first could not is the answer, and never "no such item".
        // Every copy of a password that is not the answer is wiped before it is freed.
        std::optional<std::string> newest;
        std::uint64_t newest_modified = 0;
        std::optional<Error> first_failure;
        for (SecretItem* item : items) {
            auto text = secret_text(item);
            if (text.is_error()) {
                if (!first_failure)
                    first_failure = text.release_error();
                continue;
            }
            std::uint64_t const modified = secret_item_get_modified(item);
            if (!newest || modified > newest_modified) {
                if (newest)
                    wipe(*newest);
                newest = std::move(text.value());
                newest_modified = modified;
            }
            wipe(text.value());
        }
        if (newest)
            return std::move(*newest);
        return std::move(*first_failure);
    }

    Result<void> write_password(std::string const& password) override
    {
        auto service = TRY(connect_to_service());
        g_autoptr(GHashTable) attributes = make_attributes();
        auto found = TRY(search_items(service.get(), attributes, false));
        auto const items = found.items();
        g_autoptr(SecretValue) value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
        if (items.empty())
            return store_item(service.get(), attributes, value);
        // The entry already exists, perhaps made by another program under its own schema
        // name, which the service records on the item. Storing anew would leave that item
        // beside a new one, since the service replaces only items whose attributes match in
        // full; so the password is replaced where it lives. Every copy gets it, so no read
        // can come upon a stale one.
        for (SecretItem* item : items)
            TRY(replace_secret(item, value));
        return {};
    }

private:
    // The table borrows the entry's strings; it must not outlive the call that made it.
    GHashTable* make_attributes() const
    {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(m_service.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(m_account.c_str()));
        return attributes;
    }

    std::string m_service;
    std::string m_account;
};

class LibsecretKeychain final : public Keychain {
public:
    Result<std::unique_ptr<KeychainEntry>> open_entry(std::string const& service, std::string const& account) override
    {
        // Attribute values travel as D-Bus strings, which must be UTF-8.
        if (!g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr)
            || !g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr))
            return Error::from("The keychain service and account must be text");
        return std::unique_ptr<KeychainEntry>(std::make_unique<LibsecretEntry>(service, account));
    }
};

}

std::unique_ptr<Keychain> system_keychain()
{
    return std::make_unique<LibsecretKeychain>();
}

}
