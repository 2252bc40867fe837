// The libsecret keychain against a real Secret Service. scripts/with-secret-service.sh runs
// this binary inside a private D-Bus session with a throwaway keyring daemon; run bare, the
// tests that need the keyring skip rather than touch the user's own.

// The test looks into and locks the keyring over libsecret's path-level calls, which libsecret
// still marks as open to change.
#define SECRET_API_SUBJECT_TO_CHANGE

#include "platform/gtk/gobject_ptr.h"
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kilu;
using namespace kilu::platform;
using kilu::platform::gtk::GObjectPtr;

namespace {

// Set by scripts/with-secret-service.sh for the command it runs: the password of the throwaway
// keyring, which only that keyring's daemon accepts.
constexpr char const* keyring_password_variable = "KILU_PRIVATE_KEYRING_PASSWORD";

char const* message_of(GError const* error)
{
    return error ? error->message : "(no message)";
}

std::string describe(PasswordRead const& read)
{
    if (auto const* password = std::get_if<std::string>(&read))
        return "a password of " + std::to_string(password->size()) + " bytes";
    if (std::holds_alternative<NoSuchItem>(read))
        return "no such item";
    return "error: " + std::get<Error>(read).message;
}

std::unique_ptr<KeychainEntry> open(std::string const& service, std::string const& account)
{
    auto entry = system_keychain()->open_entry(service, account);
    EXPECT_FALSE(entry.is_error()) << entry.error().message;
    return entry.is_error() ? nullptr : entry.release_value();
}

void expect_password(KeychainEntry& entry, std::string const& expected)
{
    auto const read = entry.read_password();
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
    EXPECT_EQ(std::get<std::string>(read), expected);
}

void write(KeychainEntry& entry, std::string const& password)
{
    auto const written = entry.write_password(password);
    ASSERT_FALSE(written.is_error()) << written.error().message;
}

// Direct access to the Secret Service, to look behind the keychain's back.
class SecretServiceProbe {
public:
    SecretServiceProbe()
    {
        g_autoptr(GError) error = nullptr;
        auto const flags = static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS);
        m_service = GObjectPtr<SecretService>::adopt(secret_service_get_sync(flags, nullptr, &error));
        EXPECT_TRUE(m_service) << message_of(error);
    }

    // The secrets of every item, in any collection and under any schema name, that carries
    // these two attributes.
    std::vector<std::string> secrets_of(std::string const& service, std::string const& account)
    {
        g_autoptr(GHashTable) attributes = attributes_for(service, account);
        g_autoptr(GError) error = nullptr;
        auto const flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
        GList* items = secret_service_search_sync(m_service.get(), nullptr, attributes, flags, nullptr, &error);
        EXPECT_EQ(error, nullptr) << message_of(error);
        std::vector<std::string> secrets;
        for (GList* link = items; link; link = link->next) {
            g_autoptr(SecretValue) value = secret_item_get_secret(SECRET_ITEM(link->data));
            gsize length = 0;
            char const* bytes = value ? secret_value_get(value, &length) : "<not loaded>";
            secrets.emplace_back(bytes, value ? length : std::strlen(bytes));
        }
        g_list_free_full(items, g_object_unref);
        return secrets;
    }

    // Stores an item the way another program would: under its own schema name, which
    // libsecret records in the item's attributes, so that items of two programs with the
    // same service and account live side by side.
    void store_as_other_program(char const* program, std::string const& service, std::string const& account, std::string const& password)
    {
        SecretSchema schema {};
        schema.name = program;
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        schema.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        g_autoptr(GHashTable) attributes = attributes_for(service, account);
        g_autoptr(SecretValue) value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
        g_autoptr(GError) error = nullptr;
        bool const stored
            = secret_service_store_sync(m_service.get(), &schema, attributes, SECRET_COLLECTION_DEFAULT, program, value, nullptr, &error);
        EXPECT_TRUE(stored) << message_of(error);
    }

    GObjectPtr<SecretCollection> default_collection()
    {
        g_autoptr(GError) error = nullptr;
        auto collection = GObjectPtr<SecretCollection>::adopt(
            secret_collection_for_alias_sync(m_service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        EXPECT_TRUE(collection) << (error ? error->message : "there is no default collection");
        return collection;
    }

    void lock(SecretCollection* collection)
    {
        GList objects { collection, nullptr, nullptr };
        g_autoptr(GError) error = nullptr;
        GList* locked = nullptr;
        bool const done = secret_service_lock_sync(m_service.get(), &objects, nullptr, &locked, &error);
        EXPECT_TRUE(done) << message_of(error);
        EXPECT_EQ(g_list_length(locked), 1u) << "the collection was not locked";
        g_list_free_full(locked, g_object_unref);
    }

    // Unlocking through the Secret Service API always asks the user; the keyring daemon's
    // own interface takes the keyring password instead, which this test run knows.
    void unlock_with_password(SecretCollection* collection, std::string const& password)
    {
        g_autoptr(SecretValue) value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
        GVariant* secret = secret_service_encode_dbus_secret(m_service.get(), value);
        ASSERT_NE(secret, nullptr);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get())),
            "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
            "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_NE(reply, nullptr) << message_of(error);
    }

private:
    static GHashTable* attributes_for(std::string const& service, std::string const& account)
    {
        GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
        g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
        return attributes;
    }

    GObjectPtr<SecretService> m_service;
};

class LibsecretKeychain : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus; run through scripts/with-secret-service.sh";
        // A session bus alone may be the user's own, with their real keyring behind it.
        if (!std::getenv(keyring_password_variable))
            GTEST_SKIP() << "not inside scripts/with-secret-service.sh, which keeps the user's own keyring out of reach";
    }

    // Every test, and every repetition of it in the same keyring, uses service names of its
    // own, so none sees another's items.
    std::string service_name(char const* suffix = "") const
    {
        return std::string("kilu-test.") + testing::UnitTest::GetInstance()->current_test_info()->name() + "." + std::to_string(m_run)
            + suffix;
    }

private:
    static inline int s_runs = 0;
    int m_run = ++s_runs;
};

}

TEST_F(LibsecretKeychain, AMissingEntryReadsAsNoSuchItem)
{
    auto entry = open(service_name(), "nobody");
    ASSERT_TRUE(entry);
    auto const read = entry->read_password();
    EXPECT_TRUE(std::holds_alternative<NoSuchItem>(read)) << describe(read);
}

TEST_F(LibsecretKeychain, APasswordComesBackExactlyAsWritten)
{
    std::vector<std::string> const passwords = {
        "plain-ascii-store-key",
        "  surrounded by white space \t\n",
        "Grüße, 鍵, ключ, 🔑",
        std::string(4096, 'k'),
        "quotes \" ' and = signs; back\\slash",
    };
    for (size_t index = 0; index < passwords.size(); ++index) {
        SCOPED_TRACE("password " + std::to_string(index));
        auto entry = open(service_name(), "account-" + std::to_string(index));
        ASSERT_TRUE(entry);
        write(*entry, passwords[index]);
        expect_password(*entry, passwords[index]);
        // A second opening of the same entry reads what the first one wrote.
        expect_password(*open(service_name(), "account-" + std::to_string(index)), passwords[index]);
    }
}

TEST_F(LibsecretKeychain, ASecondWriteReplacesTheFirst)
{
    SecretServiceProbe probe;
    auto entry = open(service_name(), "someone");
    ASSERT_TRUE(entry);
    write(*entry, "first password");
    write(*entry, "second password");
    expect_password(*entry, "second password");
    EXPECT_EQ(probe.secrets_of(service_name(), "someone"), std::vector<std::string> { "second password" });
}

// Items other programs made for the same service and account are the same entry: reading finds
// them, and writing replaces the password in each rather than adding one more item beside them.
TEST_F(LibsecretKeychain, ItemsOtherProgramsMadeAreFoundAndReplaced)
{
    SecretServiceProbe probe;
    probe.store_as_other_program("org.example.First", service_name(), "someone", "made by the first");
    auto entry = open(service_name(), "someone");
    ASSERT_TRUE(entry);
    expect_password(*entry, "made by the first");

    probe.store_as_other_program("org.example.Second", service_name(), "someone", "made by the second");
    write(*entry, "made here");
    expect_password(*entry, "made here");
    EXPECT_EQ(probe.secrets_of(service_name(), "someone"), (std::vector<std::string> { "made here", "made here" }));
}

// A store key is text; bytes that are not (written by some other program) must not reach the
// caller as a password.
TEST_F(LibsecretKeychain, ASecretThatIsNotTextIsAnError)
{
    SecretServiceProbe probe;
    std::vector<std::string> const secrets = { std::string("\xff\xfe not UTF-8"), std::string("text with\0a NUL byte", 20) };
    for (size_t index = 0; index < secrets.size(); ++index) {
        SCOPED_TRACE("secret " + std::to_string(index));
        std::string const account = "account-" + std::to_string(index);
        probe.store_as_other_program("org.example.Binary", service_name(), account, secrets[index]);
        auto const read = open(service_name(), account)->read_password();
        EXPECT_TRUE(std::holds_alternative<Error>(read)) << describe(read);
    }
}

TEST_F(LibsecretKeychain, EntriesForOtherServicesAndAccountsAreSeparate)
{
    std::string const service = service_name(), other_service = service_name(".other");
    write(*open(service, "alice"), "alice here");
    write(*open(service, "bob"), "bob here");
    write(*open(other_service, "alice"), "alice there");

    expect_password(*open(service, "alice"), "alice here");
    expect_password(*open(service, "bob"), "bob here");
    expect_password(*open(other_service, "alice"), "alice there");
    auto const missing = open(other_service, "bob")->read_password();
    EXPECT_TRUE(std::holds_alternative<NoSuchItem>(missing)) << describe(missing);
}

// The keyring is locked and nobody can answer the unlock prompt (the daemon has no display to
// show it on): the read fails, and it must not pass for a missing item, or the caller would
// make a new store key and orphan everything the old one protects.
TEST_F(LibsecretKeychain, ALockedKeyringIsAnErrorNotAMissingItem)
{
    SecretServiceProbe probe;
    auto entry = open(service_name(), "someone");
    ASSERT_TRUE(entry);
    write(*entry, "behind the lock");

    auto collection = probe.default_collection();
    ASSERT_TRUE(collection);
    probe.lock(collection.get());
    auto const read = entry->read_password();
    auto const replaced = entry->write_password("replacement");
    auto const created = open(service_name(), "someone else")->write_password("new entry");
    // Unlock before judging, so that a failure here leaves the keyring usable for the tests after it.
    probe.unlock_with_password(collection.get(), std::getenv(keyring_password_variable));

    ASSERT_TRUE(std::holds_alternative<Error>(read)) << describe(read);
    EXPECT_FALSE(std::get<Error>(read).message.empty());
    EXPECT_EQ(std::get<Error>(read).message.find("behind the lock"), std::string::npos) << "the message must not hold the secret";
    // Writing into the locked keyring fails too, whether it would replace or create.
    EXPECT_TRUE(replaced.is_error());
    EXPECT_TRUE(created.is_error());
    // Unlocked again, the entry holds what it held before the lock.
    expect_password(*entry, "behind the lock");
    auto const absent = open(service_name(), "someone else")->read_password();
    EXPECT_TRUE(std::holds_alternative<NoSuchItem>(absent)) << describe(absent);
}
