// The report groups: the listing shows what the caller's role is granted, in display order; a
// change of an unknown group and a failed reorder change nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auth_test_env.h"
#include "service/report_groups.h"
#include "service_checks.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

using testing::expect_error;

// Checks the group listing and the changes to groups against rows written by SQL. Groups, reports
// and grants are set up by the helpers, the service is called, and the result is flattened into
// one string, so a single comparison covers names, order and content together. Tests of refused or
// failed changes compare the stored groups with their state before the call.
class ServiceReportGroups : public testing::ConfigDbFixture {
  protected:
    // No value is stored as NULL, which differs in the table from a stored 0 though the listing
    // treats them alike.
    std::int64_t add_group(const std::string& name, std::optional<std::int64_t> sort_order) {
        auto guard = db();
        EXPECT_TRUE(guard.execute("INSERT INTO report_groups(name,sort_order) VALUES (?1,?2)",
                                  {name, sort_order ? SqlArg(*sort_order) : SqlArg(nullptr)}));
        return guard.last_insert_id();
    }
    std::int64_t add_report(const std::string& name, std::int64_t group_id) {
        auto guard = db();
        EXPECT_TRUE(
            guard.execute("INSERT INTO report_templates(name,file_name,file_path,group_id) "
                          "VALUES (?1,'t.txt','/t',?2)",
                          {name, group_id}));
        return guard.last_insert_id();
    }
    // Table and column names are pasted into the SQL because placeholders can stand only for
    // values.
    void grant(const std::string& table, const std::string& holder_column, std::int64_t holder,
               std::int64_t report) {
        ASSERT_TRUE(db().execute(
            "INSERT INTO " + table + "(" + holder_column + ",report_id) VALUES (?1,?2)",
            {holder, report}));
    }
    // Every group as "id:name:sort_order" by id, NULL order as "-".
    std::string groups_table() {
        // The inner COALESCE shows a NULL order as "-". The outer one is needed because
        // group_concat over no rows gives NULL; it makes an empty table read as "", so "?" is left
        // for a query that yields no value.
        return query_text(
                   "SELECT COALESCE(group_concat(id||':'||name||':'||COALESCE(sort_order,'-'),' '),"
                   "'') FROM (SELECT * FROM report_groups ORDER BY id)")
            .value_or("?");
    }
    std::int64_t group_of(std::int64_t report) {
        return query_int("SELECT group_id FROM report_templates WHERE id=?1", {report}).value();
    }
    // The listing as "group[report,...]" in its order.
    std::string listing(const store::AuthUser& caller, bool include_empty) {
        auto groups = visible_report_groups(*shared_, caller, include_empty);
        // An error becomes part of the text, so a failed call shows its message in the comparison.
        if (!groups) return "error: " + groups.error().message;
        std::string text;
        for (const auto& visible : *groups) {
            if (!text.empty()) text += ' ';
            text += visible.group.name + '[';
            for (std::size_t i = 0; i < visible.reports.size(); ++i) {
                text += (i ? "," : "") + visible.reports[i].name;
            }
            text += ']';
        }
        return text;
    }
};

TEST_F(ServiceReportGroups, TheListingShowsTheRolesGrantsInDisplayOrder) {
    // The display order differs from the order of adding: Unordered and Ungranted at 0, Empty at
    // 1, Last at 2. At the same position the group added earlier comes first, even though
    // "Ungranted" would sort before "Unordered" by name.
    const auto last = add_group("Last", 2);
    const auto unordered = add_group("Unordered", std::nullopt);  // reads as 0
    const auto ungranted = add_group("Ungranted", 0);
    add_group("Empty", 1);
    // zeta is added before alpha, so the expected "Last[alpha,zeta]" shows that reports are sorted
    // within their group.
    const auto zeta = add_report("zeta", last), alpha = add_report("alpha", last);
    const auto beta = add_report("beta", unordered), gamma = add_report("gamma", ungranted);
    const auto viewer = role_id("viewer");
    for (const auto report : {zeta, alpha, beta}) grant("role_reports", "role_id", viewer, report);
    const auto user = add_user("ann", viewer);
    // A grant to the user alone does not put a report on the app's list.
    grant("user_reports", "user_id", user, gamma);

    // All callers carry the id of ann, who holds the direct grant for gamma. Its absence from the
    // member's list therefore shows that user grants are not consulted.
    const auto caller = [user](std::int64_t role, bool superuser) {
        store::AuthUser signed_in;
        signed_in.id = user;
        signed_in.role_id = role;
        signed_in.is_superuser = superuser;
        return signed_in;
    };
    // The superuser has the same viewer role as the member, so seeing gamma can come only from the
    // flag. Role 999 has no grants.
    const store::AuthUser superuser = caller(viewer, true), member = caller(viewer, false),
                          no_role = caller(999, false);
    struct Case {
        const store::AuthUser* caller;
        bool include_empty;
        std::string expected;
    };
    // include_empty adds groups in which the caller sees no report, not just groups without any:
    // the member gets "Ungranted[]", although gamma is in it. Without the flag, a caller with no
    // grants gets an empty listing.
    const std::vector<Case> cases = {
        {&superuser, false, "Unordered[beta] Ungranted[gamma] Last[alpha,zeta]"},
        {&superuser, true, "Unordered[beta] Ungranted[gamma] Empty[] Last[alpha,zeta]"},
        {&member, false, "Unordered[beta] Last[alpha,zeta]"},
        {&member, true, "Unordered[beta] Ungranted[] Empty[] Last[alpha,zeta]"},
        {&no_role, false, ""},
        {&no_role, true, "Unordered[] Ungranted[] Empty[] Last[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listing(*c.caller, c.include_empty), c.expected)
            << "superuser " << c.caller->is_superuser << " role " << c.caller->role_id
            << " include_empty " << c.include_empty;
    }
}

TEST_F(ServiceReportGroups, ACreateAndAnUpdateWriteNameAndOrder) {
    // The table starts empty, so the two groups get the ids 1 and 2 that the strings below expect.
    ASSERT_TRUE(create_report_group(*shared_, {"Sales", 5}));
    // An empty name is accepted, and shows as nothing between the colons in "2::0".
    ASSERT_TRUE(create_report_group(*shared_, {"", 0}));
    EXPECT_EQ(groups_table(), "1:Sales:5 2::0");
    ASSERT_TRUE(update_report_group(*shared_, 1, {"Finance", 0}));
    EXPECT_EQ(groups_table(), "1:Finance:0 2::0");
}

TEST_F(ServiceReportGroups, AChangeOfAnUnknownGroupIsNotFoundAndChangesNothing) {
    const auto kept = add_group("Kept", 3);
    const auto report = add_report("r", kept);
    const auto before = groups_table();
    expect_error(update_report_group(*shared_, 999, {"x", 1}), ErrorKind::NotFound,
                 "Group not found", "update");
    expect_error(delete_report_group(*shared_, 999), ErrorKind::NotFound, "Group not found",
                 "delete");
    // A real delete in between lets the next two calls test an id that once existed: a second
    // delete is refused, and an update does not bring the group back.
    ASSERT_TRUE(delete_report_group(*shared_, kept));
    expect_error(delete_report_group(*shared_, kept), ErrorKind::NotFound, "Group not found",
                 "a second delete");
    expect_error(update_report_group(*shared_, kept, {"back", 0}), ErrorKind::NotFound,
                 "Group not found", "update after delete");
    EXPECT_EQ(before, "1:Kept:3");
    EXPECT_EQ(groups_table(), "");
    // The report outlives its group, and its group id is set to 0.
    EXPECT_EQ(group_of(report), 0);
}

TEST_F(ServiceReportGroups, ADeleteUngroupsOnlyItsOwnTemplates) {
    // Two templates in the deleted group show that all of its templates are released, and one in
    // another group shows that the release goes no further.
    const auto gone = add_group("Gone", 0), stays = add_group("Stays", 1);
    const auto a = add_report("a", gone), b = add_report("b", gone), c = add_report("c", stays);
    ASSERT_TRUE(delete_report_group(*shared_, gone));
    EXPECT_EQ(group_of(a), 0);
    EXPECT_EQ(group_of(b), 0);
    EXPECT_EQ(group_of(c), stays);
    EXPECT_EQ(groups_table(), std::to_string(stays) + ":Stays:1");
}

TEST_F(ServiceReportGroups, AReorderSetsPositionsAndKeepsEmptySlots) {
    const auto a = add_group("a", 9);
    add_group("b", 7);
    const auto c = add_group("c", 8);
    // Positions are counted over all slots: c gets 0, the empty slot uses up 1, and a gets 2. The
    // unknown 999 is passed over without an error, and b, which is not listed, keeps its 7.
    ASSERT_TRUE(reorder_report_groups(*shared_, {c, std::nullopt, a, 999}));
    EXPECT_EQ(groups_table(), "1:a:2 2:b:7 3:c:0");
    // An empty list succeeds and leaves the stored order as it is.
    ASSERT_TRUE(reorder_report_groups(*shared_, {}));
    EXPECT_EQ(groups_table(), "1:a:2 2:b:7 3:c:0");
}

TEST_F(ServiceReportGroups, AFailedReorderChangesNothing) {
    const auto a = add_group("a", 5), b = add_group("b", 6);
    // The trigger makes the write to b fail, and b comes second in the list, after a. ABORT undoes
    // only the statement that raised it, so a new position already written for a by an earlier
    // statement would stay unless the whole reorder is rolled back.
    ASSERT_TRUE(db().execute("CREATE TRIGGER refuse_b BEFORE UPDATE ON report_groups WHEN NEW.id=" +
                             std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'no b'); END"));
    auto reordered = reorder_report_groups(*shared_, {a, b});
    ASSERT_FALSE(reordered);
    EXPECT_EQ(reordered.error().kind, ErrorKind::Failure);
    // Only the prefix is compared, since the rest of the message comes from the database.
    EXPECT_TRUE(reordered.error().message.starts_with("Database error: "))
        << reordered.error().message;
    // a still has 5 and not its new position 0, so the reorder took effect for neither group.
    EXPECT_EQ(groups_table(), "1:a:5 2:b:6");
}

}  // namespace
}  // namespace tbn::service
