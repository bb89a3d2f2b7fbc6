// Against a real Secret Service: run inside the private keyring session.
#include "shared-signin/vault.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <optional>
#include <string>

namespace ovela::signin {
namespace {

const std::string TOKEN = "Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA==";

// The other side of the contract: how a sibling shell on this machine finds, writes and
// removes the shared sign-in, written once here as the siblings are bound to do it. The entry
// is the one item with these two attributes; the schema name is the one the siblings use.
namespace sibling {

constexpr const char* SCHEMA_NAME = "ir.ovela.desktop.signin";
constexpr const char* SERVICE_KEY = "service";
constexpr const char* SERVICE = "ir.ovela.desktop.signin";
constexpr const char* USER_KEY = "username";
constexpr const char* USER = "shared";

// A sibling may match the schema name as well as the attributes, or the attributes alone.
SecretSchema schema(const char* name, SecretSchemaFlags flags) {
    return {name,
            flags,
            {{SERVICE_KEY, SECRET_SCHEMA_ATTRIBUTE_STRING},
             {USER_KEY, SECRET_SCHEMA_ATTRIBUTE_STRING},
             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr};
}

// The stored text as a sibling reads it; nothing when it finds no entry.
std::optional<std::string> lookup(SecretSchemaFlags flags) {
    const SecretSchema s = schema(SCHEMA_NAME, flags);
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(&s, nullptr, &error, SERVICE_KEY, SERVICE, USER_KEY,
                                              USER, nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    secret_password_free(text);
    return out;
}

// Writes an entry under the shared attributes as a sibling does, with any schema name and any
// bytes.
void store(const std::string& bytes, const char* schema_name = SCHEMA_NAME) {
    const SecretSchema s = schema(schema_name, SECRET_SCHEMA_NONE);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_binary_sync(&s, SECRET_COLLECTION_DEFAULT, "sibling", value, nullptr,
                                          &error, SERVICE_KEY, SERVICE, USER_KEY, USER, nullptr);
    secret_value_unref(value);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
}

void clear() {
    const SecretSchema s = schema(SCHEMA_NAME, SECRET_SCHEMA_DONT_MATCH_NAME);
    GError* error = nullptr;
    secret_password_clear_sync(&s, nullptr, &error, SERVICE_KEY, SERVICE, USER_KEY, USER, nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
}

// How many items carry the shared attributes, whatever their schema.
int matching_items() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) return -1;
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>(SERVICE_KEY), const_cast<char*>(SERVICE));
    g_hash_table_insert(attrs, const_cast<char*>(USER_KEY), const_cast<char*>(USER));
    GList* items =
        secret_service_search_sync(service, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
    const int n = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(service);
    return n;
}

}  // namespace sibling

class Vault : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(clear_vault(id_)); }
    void TearDown() override { (void)clear_vault(id_); }
    VaultIdentity id_ = vault_identity();
};

TEST_F(Vault, ASiblingFindsTheRecordWeWriteAndSeesItCleared) {
    const auto record = new_shared_record("user-1", TOKEN);
    ASSERT_TRUE(record);
    const std::string text = shared_record_to_json(*record);
    ASSERT_TRUE(write_vault(id_, text));
    for (const SecretSchemaFlags flags : {SECRET_SCHEMA_NONE, SECRET_SCHEMA_DONT_MATCH_NAME}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(sibling::lookup(flags), text);
    }
    ASSERT_TRUE(clear_vault(id_));
    EXPECT_EQ(sibling::lookup(SECRET_SCHEMA_DONT_MATCH_NAME), std::nullopt);
    EXPECT_EQ(sibling::matching_items(), 0);
}

TEST_F(Vault, WeReadTheRecordASiblingWroteAndReplaceItInPlace) {
    sibling::store(R"({"v":1,"user_id":"u-9","refresh_token":")" + TOKEN +
                   R"(","updated_at":1700000000000})");
    auto read = read_shared_record(id_);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->user_id, "u-9");
    EXPECT_EQ((*read)->refresh_token, TOKEN);
    EXPECT_EQ((*read)->updated_at, 1700000000000);

    const std::string ours = shared_record_to_json(*new_shared_record("u-10", TOKEN));
    ASSERT_TRUE(write_vault(id_, ours));
    EXPECT_EQ(sibling::matching_items(), 1);
    EXPECT_EQ(sibling::lookup(SECRET_SCHEMA_DONT_MATCH_NAME), ours);

    // What a sibling clears is gone for us too.
    sibling::clear();
    auto after = read_shared_record(id_);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
}

TEST_F(Vault, WriteReadClear) {
    auto none = read_shared_record(id_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    const auto record = new_shared_record("user-1", TOKEN);
    ASSERT_TRUE(record);
    ASSERT_TRUE(write_vault(id_, shared_record_to_json(*record)));
    auto back = read_shared_record(id_);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->user_id, "user-1");
    EXPECT_EQ((*back)->refresh_token, TOKEN);
    EXPECT_EQ((*back)->updated_at, record->updated_at);

    // A second write replaces the one entry.
    auto other = *record;
    other.user_id = "user-2";
    ASSERT_TRUE(write_vault(id_, shared_record_to_json(other)));
    EXPECT_EQ(sibling::matching_items(), 1);
    EXPECT_EQ((*read_shared_record(id_))->user_id, "user-2");

    ASSERT_TRUE(clear_vault(id_));
    EXPECT_EQ(sibling::matching_items(), 0);
    auto after = read_shared_record(id_);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
    EXPECT_TRUE(clear_vault(id_));  // nothing there: still success
}

TEST_F(Vault, ForeignEntriesAreTheSameEntry) {
    // Another schema name is the same entry.
    sibling::store("\xff\xfe{\x00\"", "org.example.OtherWriter");
    auto undecodable = read_shared_record(id_);
    EXPECT_FALSE(undecodable) << "bytes that are not UTF-8 are an error, not no record";

    const std::string valid = R"({"v":1,"user_id":"u","refresh_token":")" + TOKEN + "\"}";
    for (const auto& text : {R"({"v":2,"user_id":"u","refresh_token":")" + TOKEN + "\"}",
                             valid + std::string(1, '\0') + "junk"}) {
        SCOPED_TRACE(text);
        sibling::store(text, "org.example.OtherWriter");
        auto not_record = read_shared_record(id_);
        ASSERT_TRUE(not_record);
        EXPECT_FALSE(not_record->has_value());
    }

    // Our write replaces the entry another writer made, rather than adding a second one.
    ASSERT_TRUE(write_vault(id_, shared_record_to_json(*new_shared_record("u", TOKEN))));
    EXPECT_EQ(sibling::matching_items(), 1);
    EXPECT_TRUE(read_shared_record(id_)->has_value());
}

TEST_F(Vault, TextLimitIsCheckedBeforeStoring) {
    const std::string user = "user-1";
    // 13-digit time: the longest token that still fits.
    const std::size_t longest = VAULT_TEXT_LIMIT_UNITS - 66 - user.size();
    SharedRecord r{1, user, std::string(longest, 'a'), 1700000000000};
    ASSERT_EQ(shared_record_to_json(r).size(), 1280u);
    ASSERT_TRUE(write_vault(id_, shared_record_to_json(r)));
    ASSERT_TRUE(read_shared_record(id_)->has_value());

    r.refresh_token += 'a';
    EXPECT_FALSE(write_vault(id_, shared_record_to_json(r)));
    // The stored record is untouched.
    EXPECT_EQ((*read_shared_record(id_))->refresh_token.size(), longest);

    const auto biggest = new_shared_record(std::string(64, 'u'), std::string(4096, 't'));
    ASSERT_TRUE(biggest);
    EXPECT_FALSE(write_vault(id_, shared_record_to_json(*biggest)));

    // The limit counts UTF-16 code units, not bytes.
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {std::string(1280, 'x'), true},
        {std::string(1281, 'x'), false},
        {[] {
             std::string s;
             for (int i = 0; i < 1280; ++i) s += "\xC3\xA9";
             return s;
         }(),
         true},
        {[] {
             std::string s;
             for (int i = 0; i < 640; ++i) s += "\xF0\x9F\x98\x80";
             return s;
         }(),
         true},
        {[] {
             std::string s;
             for (int i = 0; i < 640; ++i) s += "\xF0\x9F\x98\x80";
             return s + "x";
         }(),
         false},
        {"\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(write_vault(id_, c.text).has_value(), c.ok);
    }
}

}  // namespace
}  // namespace ovela::signin
