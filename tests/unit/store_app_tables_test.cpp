/*
 * Checks reads and writes of roles, users and messages against a test database. Each test inserts
 * rows with plain SQL, calls the table functions through a guard from db(), and reads the result
 * back. Updates are checked for what they leave alone as much as for what they change. Messages
 * are checked for who sees them and in which order.
 */
#include <gtest/gtest.h>

#include "auth_test_env.h"
#include "store/messages.h"
#include "store/roles_table.h"
#include "store/rows.h"
#include "store/users_table.h"

namespace tbn::store {
namespace {

class AppTables : public tbn::testing::ConfigDbFixture {
  protected:
    // The assertion ends just this helper when a statement fails; the calling test is marked as
    // failed but goes on.
    void run(const std::string& sql) { ASSERT_TRUE(db().execute(sql)) << sql; }
    // Turns a failed query into an absent value, so that a result compares directly with the
    // expected text.
    std::optional<std::string> text(const std::string& sql) {
        auto value = query_text(sql);
        if (!value) return std::nullopt;
        return *value;
    }
};

TEST_F(AppTables, RoleUpdatesWriteOnlyTheSetColumnsNullIncluded) {
    run("INSERT INTO roles(id, name, display_name, description, permissions, is_system) "
        "VALUES (60, 'clerk', 'Clerk', 'Files', '[\"a\"]', 0), (61, 'other', 'O', 'o', '[]', 0)");
    // Joining NULL with || gives NULL for the whole text, so the nullable columns are replaced by
    // a visible mark.
    const auto read = [&](int id) {
        return text(
            "SELECT COALESCE(display_name,'<null>')||'|'||COALESCE(description,'<null>')"
            "||'|'||permissions FROM roles WHERE id=" +
            std::to_string(id));
    };
    // The cases run in order on the same row: the third expects Desk because the second wrote it.
    // An unset change keeps the column, whereas SqlArg(nullptr) stores NULL.
    struct Case {
        RoleChanges changes;
        std::string expected;
    } cases[] = {
        {{}, "Clerk|Files|[\"a\"]"},
        {{.display_name = SqlArg(std::string("Desk")), .description = {}, .permissions = {}},
         "Desk|Files|[\"a\"]"},
        {{.display_name = {}, .description = SqlArg(nullptr), .permissions = "[\"b\"]"},
         "Desk|<null>|[\"b\"]"},
    };
    for (const auto& test : cases) {
        {
            // The inner block ends the guard before read() queries the database again.
            auto guard = db();
            ASSERT_TRUE(update_role(guard, 60, test.changes));
        }
        EXPECT_EQ(read(60), test.expected);
    }
    // The second row shows that the update is limited to the given id.
    EXPECT_EQ(read(61), "O|o|[]");
}

TEST_F(AppTables, UserUpdatesKeepWhatTheyDoNotName) {
    run("INSERT INTO users(id, username, display_name, password_hash, role_id, is_active, "
        "is_superuser) VALUES (70, 'ann', 'Ann', 'h0', 3, 1, 1)");
    const auto read = [&] {
        return text(
            "SELECT display_name||'|'||password_hash||'|'||role_id||'|'||is_active||'|'||"
            "is_superuser FROM users WHERE id=70");
    };
    {
        // A change with nothing set must still succeed and leave the row as it was.
        auto guard = db();
        ASSERT_TRUE(update_user(guard, 70, {}));
    }
    EXPECT_EQ(read(), "Ann|h0|3|1|1");
    {
        // False is a value to store, not a missing one, so is_superuser drops to 0 while is_active
        // keeps its 1.
        auto guard = db();
        ASSERT_TRUE(update_user(guard, 70,
                                {.display_name = std::nullopt,
                                 .password_hash = "h1",
                                 .role_id = 2,
                                 .is_active = std::nullopt,
                                 .is_superuser = false}));
    }
    EXPECT_EQ(read(), "Ann|h1|2|1|0");
    {
        // An empty display name is stored as such, since just nullopt means "leave alone".
        auto guard = db();
        ASSERT_TRUE(update_user(guard, 70,
                                {.display_name = "",
                                 .password_hash = std::nullopt,
                                 .role_id = std::nullopt,
                                 .is_active = false,
                                 .is_superuser = std::nullopt}));
        // No user has id 71. The call itself succeeds and reports through its value that no row
        // matched.
        const auto matched = set_password_hash(guard, 71, "h2");
        ASSERT_TRUE(matched);
        EXPECT_FALSE(*matched);
    }
    EXPECT_EQ(read(), "|h1|2|0|0");
}

TEST_F(AppTables, MessagesShowWhatIsAddressedToOrSentByTheReader) {
    run("INSERT INTO messages(id, title, content, msg_type, is_read, target_user, sender, "
        "created_at) VALUES "
        "(1, 'all', 'c', 'info', 0, NULL, 'sys', '2024-01-01 10:00:00'), "
        "(2, 'to ann', 'c', 'info', 1, 'ann', 'bob', '2024-01-03 10:00:00'), "
        "(3, 'to bob', 'c', 'info', 0, 'bob', 'ann', '2024-01-02 10:00:00'), "
        "(4, 'to cy', 'c', 'info', 0, 'cy', 'bob', '2024-01-04 10:00:00')");
    auto guard = db();
    // Keeps just the ids, so that one comparison covers both the selection and the order.
    const auto ids_for = [&](const std::string& name) {
        const auto messages = list_messages_for(guard, name);
        std::vector<std::int64_t> ids;
        for (const auto& message : messages.value()) ids.push_back(message.id);
        return ids;
    };
    // Unread first, then newest first.
    EXPECT_EQ(ids_for("ann"), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(ids_for("cy"), (std::vector<std::int64_t>{4, 1}));
    // An empty name lifts the filter and lists all four messages.
    EXPECT_EQ(ids_for(""), (std::vector<std::int64_t>{4, 3, 1, 2}));
    const auto all = list_messages_for(guard, "cy").value();
    EXPECT_EQ(all[1].target_user, std::nullopt);
    EXPECT_EQ(all[1].sender, "sys");
    // Ann's list holds two unread messages, 1 and 3, yet the count is 1, so counting follows a
    // narrower rule than listing.
    EXPECT_EQ(count_unread_for(guard, "ann").value(), 1);
    // A message whose title is no text breaks the list rather than showing half a row.
    ASSERT_TRUE(guard.execute("UPDATE messages SET title=X'41' WHERE id=4"));
    // X'41' is stored as a blob, even in a text column, so reading the title as text fails.
    EXPECT_FALSE(list_messages_for(guard, "cy"));
}

}  // namespace
}  // namespace tbn::store
