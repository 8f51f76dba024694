/*
 * Exercises the key-value settings stored in app_settings, first against a real schema and then
 * with the table missing. Reading gives an optional value, while writing and deleting give a
 * result that can carry an error.
 */
#include "db/settings.hpp"

#include <gtest/gtest.h>

#include "db/schema.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

TEST(AppSettings, ReadWriteAndRemoveByExactKey) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    ASSERT_TRUE(create_schema(db));

    EXPECT_EQ(get_app_setting(db, "password_protection_enabled"), std::nullopt);
    ASSERT_TRUE(set_app_setting(db, "password_protection_enabled", "true"));
    EXPECT_EQ(get_app_setting(db, "password_protection_enabled"), "true");
    ASSERT_TRUE(set_app_setting(db, "password_protection_enabled", "false"));
    EXPECT_EQ(get_app_setting(db, "password_protection_enabled"), "false");
    // The second write replaced the first value instead of adding a row.
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM app_settings"), 1);

    EXPECT_EQ(get_app_setting(db, "Password_Protection_Enabled"), std::nullopt);
    ASSERT_TRUE(set_app_setting(db, "empty", ""));
    EXPECT_EQ(get_app_setting(db, "empty"), "");

    ASSERT_TRUE(delete_app_setting(db, "password_protection_enabled"));
    EXPECT_EQ(get_app_setting(db, "password_protection_enabled"), std::nullopt);
    // Deleting an absent key counts as success; the remaining row is "empty".
    ASSERT_TRUE(delete_app_setting(db, "never-written"));
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM app_settings"), 1);
}

TEST(AppSettings, FailuresReadAsAbsentAndWritesReportThem) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");  // no schema: the table is missing
    // A read failure looks like a missing key, so callers cannot tell them apart.
    EXPECT_EQ(get_app_setting(db, "k"), std::nullopt);
    auto set = set_app_setting(db, "k", "v");
    ASSERT_FALSE(set);
    // rfind with position 0 tests for a prefix, leaving room for further detail after it.
    EXPECT_EQ(set.error().text().rfind("SQLite error: no such table: app_settings", 0), 0u) << set.error().text();
    EXPECT_FALSE(delete_app_setting(db, "k"));
}

}  // namespace
}  // namespace halvern
