// Messages between users: who sees, counts, marks and deletes which message, sending to one user
// or to all, and refusals that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth_test_env.h"
#include "service/messages.h"
#include "service_checks.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

using testing::expect_error;

// Runs the message service against a configuration database with the users ann, bob and cy, and
// compares what each call returns with the rows it leaves. Messages for listing, counting, marking
// and deleting are inserted by SQL with chosen dates and read flags, so those tests do not depend
// on sending. Callers are built in memory. Row counts taken after a call show both that it did its
// work and that it touched nothing else.
class ServiceMessages : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        // The base goes first, because adding users and looking up the role need the database it
        // prepares.
        ConfigDbFixture::SetUp();
        for (const char* name : {"ann", "bob", "cy"}) add_user(name, role_id("viewer"));
    }
    // A stored message; no target stands for one addressed to nobody.
    std::int64_t add_message(const std::string& title, const char* target, const char* sender,
                             const std::string& created_at, bool read = false) {
        // Insert and id lookup share one guard, so the id returned is that of the row just
        // written.
        auto guard = db();
        EXPECT_TRUE(
            guard.execute("INSERT INTO messages(title,target_user,sender,created_at,is_read) "
                          "VALUES (?1,?2,?3,?4,?5)",
                          {title, target ? SqlArg(std::string(target)) : SqlArg(nullptr),
                           std::string(sender), created_at, std::int64_t{read}}));
        return guard.last_insert_id();
    }
    std::vector<std::string> titles_for(const std::string& username) {
        std::vector<std::string> titles;
        for (const auto& message : messages_for(*shared_, username).value()) {
            titles.push_back(message.title);
        }
        return titles;
    }
    // The condition is pasted into the SQL as it stands, so it must be a complete expression. The
    // default "1" is true for each row and counts the whole table.
    std::int64_t stored(const std::string& where = "1") {
        return *query_int("SELECT COUNT(*) FROM messages WHERE " + where);
    }
    // The id keeps its default, so the cases tell users apart by username and superuser flag
    // alone.
    static store::AuthUser caller(const std::string& username, bool superuser = false) {
        store::AuthUser user;
        user.username = username;
        user.is_superuser = superuser;
        return user;
    }
};

// For ann, the message read on arrival comes last although it is the newest of hers. The three
// unread ones stand before it, newest first: 3, 2 and 1 January. The one from cy to bob is left
// out.
TEST_F(ServiceMessages, AUserSeesWhatIsAddressedToThemOrNobodyOrSentByThemUnreadFirst) {
    add_message("to ann, old", "ann", "bob", "2024-01-01 10:00:00");
    add_message("to all, new", nullptr, "system", "2024-01-03 10:00:00");
    add_message("to ann, read", "ann", "bob", "2024-01-04 10:00:00", true);
    add_message("from ann", "bob", "ann", "2024-01-02 10:00:00");
    add_message("to bob", "bob", "cy", "2024-01-05 10:00:00");
    EXPECT_EQ(titles_for("ann"),
              (std::vector<std::string>{"to all, new", "from ann", "to ann, old", "to ann, read"}));
    // An empty username lists all five messages, whoever they are addressed to.
    EXPECT_EQ(titles_for("").size(), 5U);
    // Sent messages are listed but not counted; read ones neither.
    EXPECT_EQ(unread_message_count(*shared_, "ann").value(), 2);
    // Bob's three are the one to all, the one from ann and the one from cy; the unread message he
    // sent to ann is not among them. Ann's two are the one to all and the old one to her.
    EXPECT_EQ(unread_message_count(*shared_, "bob").value(), 3);
}

TEST_F(ServiceMessages, SendingReachesOneUserOrEveryoneButTheSender) {
    const MessageDraft draft{"Hello", "text", "info", "ann"};
    struct Case {
        std::optional<std::string> target;
        std::vector<std::string> reached;
    };
    // No target and "all" mean the same: one row for each user but the sender, ann. A named target
    // gets a single row.
    const std::vector<Case> cases = {
        {std::nullopt, {"bob", "cy"}},
        {"all", {"bob", "cy"}},
        {"cy", {"cy"}},
    };
    for (const auto& [target, reached] : cases) {
        const auto label = target.value_or("(none)");
        // Empties the table so that the total below counts this round's send only.
        ASSERT_TRUE(db().execute("DELETE FROM messages", {}));
        ASSERT_TRUE(send_message(*shared_, draft, target)) << label;
        // The total and the one row per expected name together rule out a copy for the sender or a
        // second copy for anyone.
        EXPECT_EQ(stored(), static_cast<std::int64_t>(reached.size())) << label;
        for (const auto& name : reached) {
            EXPECT_EQ(stored("target_user='" + name + "' AND sender='ann' AND title='Hello'"), 1)
                << label << " " << name;
        }
    }
}

TEST_F(ServiceMessages, AnUntitledMessageIsRefusedAndNothingIsSent) {
    // Both ways of addressing are tried, to everyone and to one user, since either could write
    // rows.
    for (const auto& target : {std::optional<std::string>{}, std::optional<std::string>{"bob"}}) {
        expect_error(send_message(*shared_, {"", "text", "info", "ann"}, target),
                     ErrorKind::Refused, "Title cannot be empty");
    }
    EXPECT_EQ(stored(), 0);
}

TEST_F(ServiceMessages, OnlyAMessageTheCallerMayTouchIsMarkedReadOrDeleted) {
    // The message ids exist only once a round has stored its rows, so a case names the message it
    // means and the id is worked out in the loop.
    enum class Which { ToBob, ToNobody, Missing };
    struct Case {
        const char* label;
        Which which;
        store::AuthUser who;
        bool may_mark, may_delete;
    };
    // The two rights differ. A sender may delete a message but not mark it read, while a message
    // to nobody may be marked by an ordinary user but deleted only by a superuser.
    const std::vector<Case> cases = {
        {"the target", Which::ToBob, caller("bob"), true, true},
        {"the sender", Which::ToBob, caller("cy"), false, true},
        {"a third user", Which::ToBob, caller("ann"), false, false},
        {"a superuser", Which::ToBob, caller("root", true), true, true},
        {"anyone, to nobody", Which::ToNobody, caller("ann"), true, false},
        {"a superuser, to nobody", Which::ToNobody, caller("root", true), true, true},
        {"a missing id", Which::Missing, caller("root", true), false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db().execute("DELETE FROM messages", {}));
        const auto to_bob = add_message("to bob", "bob", "cy", "2024-01-01 10:00:00");
        const auto to_nobody = add_message("to all", nullptr, "system", "2024-01-01 10:00:00");
        // to_nobody was stored last and has the highest id in the table, so 100 more names no row.
        const auto id = c.which == Which::ToBob      ? to_bob
                        : c.which == Which::ToNobody ? to_nobody
                                                     : to_nobody + 100;
        // Marking comes before deleting, since a deleted message could no longer be marked.
        const auto marked = mark_message_read(*shared_, id, c.who);
        if (c.may_mark) {
            EXPECT_TRUE(marked) << c.label;
            EXPECT_EQ(stored("is_read=1 AND id=" + std::to_string(id)), 1) << c.label;
        } else {
            expect_error(marked, ErrorKind::NotFound, "Message not found", c.label);
        }
        // Counted over the whole table, so marking the other message as well would show.
        EXPECT_EQ(stored("is_read=1"), c.may_mark ? 1 : 0) << c.label;
        const auto deleted = delete_message(*shared_, id, c.who);
        if (c.may_delete) {
            EXPECT_TRUE(deleted) << c.label;
        } else {
            expect_error(deleted, ErrorKind::NotFound, "Message not found", c.label);
        }
        // Each round stores two messages, so a permitted delete leaves one and a refused delete
        // leaves both.
        EXPECT_EQ(stored(), c.may_delete ? 1 : 2) << c.label;
        // A missing id has no row whether or not the delete is refused, so it is never expected to
        // be kept.
        const bool kept = c.which != Which::Missing && !c.may_delete;
        EXPECT_EQ(stored("id=" + std::to_string(id)), kept ? 1 : 0) << c.label;
    }
}

}  // namespace
}  // namespace tbn::service
