// The run service's rules: whose templates a route family runs, which failures get their run-log
// row, the app's prefix on a run's failure, and the values a run leaves in the parameter cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/param_cache.h"
#include "service/param_cache.h"
#include "service/report_grants.h"
#include "service/run_service.h"
#include "service_checks.h"
#include "service_records_env.h"
#include "store/data_dirs.h"

namespace tbn::service {
namespace {

using testing::expect_error;
using testing::outcome;

// Runs one template, whose file and dataset are made in SetUp, under the browser's, the app's and
// the background rules. The calls go through run, which hands the config database, the data
// folders, a caller and a RunRules to run_report_for. The tests then compare the answer, the rows
// in report_run_logs and the cached parameters. Some tests damage the set-up on purpose, by
// removing a folder or renaming a column, to tell failures of the server from refusals.
class RunRulesTest : public testing::ServiceRecords {
  protected:
    void SetUp() override {
        // The base comes first, because the lines below already use the inherited folder, users
        // and database.
        ServiceRecords::SetUp();
        dirs_ = store::resolve_data_dirs(dir_.string());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE(store::create_data_dirs(dirs_));
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // run reads it.
        std::ofstream(dir_ / "year.txt") << "Year ${year}\n";
        // The listed dataset declares the year's type; the text names no dataset, so no query runs.
        const auto dataset = add_dataset(add_source(owner_.id), owner_.id, "years");
        {
            auto guard = db();
            // The marker |year:year| gives the parameter `year` the type `year`. That is why
            // "2024" passes in the tests below and "24" is refused.
            EXPECT_TRUE(guard.execute("UPDATE datasets SET query_sql=?1 WHERE id=?2",
                                      {std::string("SELECT |year:year| AS y"), dataset}));
        }
        // The dataset list is stored as JSON text: dataset 3 gives "[3]".
        template_id_ =
            add_template("Yearly", "App Yearly", owner_.id, "[" + std::to_string(dataset) + "]");
        // The owner's role grants the report; the other user's grants nothing.
        owner_.role_id = *query_int("SELECT id FROM roles WHERE name='viewer'");
        // The roles are set on the user objects in memory only; the users table is not written.
        // The checks below see the role through the object passed to them.
        other_.role_id = *query_int("SELECT id FROM roles WHERE name='operator'");
        EXPECT_TRUE(
            replace_granted_reports(config(), GrantHolder::Role, owner_.role_id, {template_id_}));
    }
    // The row stores the path of year.txt, not its text, so a test that rewrites that file changes
    // what the template prints. The file must exist before the template is run.
    std::int64_t add_template(const std::string& name, const std::string& app_name,
                              std::int64_t owner, const std::string& dataset_ids) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO report_templates(name,app_name,file_name,file_path,owner_id,dataset_ids) "
            "VALUES (?1,?2,'year.txt',?3,?4,?5)",
            {name, app_name, (dir_ / "year.txt").string(), owner, dataset_ids}));
        return guard.last_insert_id();
    }
    // Counts failed rows of all templates. Tests that make several runs compare the number before
    // and after each one.
    std::int64_t failed_rows() {
        return *query_int("SELECT COUNT(*) FROM report_run_logs WHERE status='failed'");
    }
    // The parameters are taken by value and moved on, so a test can pass the same constant object
    // to several runs.
    Result<RunAnswer> run(const store::AuthUser& user, std::int64_t id, Json params,
                          const RunRules& rules) {
        return run_report_for(config(), dirs_, user, id, std::move(params), rules);
    }

    store::DataDirs dirs_;
    // Holds 0 until SetUp has inserted the template.
    std::int64_t template_id_ = 0;
};

TEST_F(RunRulesTest, EachFamilyRunsTheTemplatesItsRulesAllow) {
    struct Case {
        const char* what;
        const store::AuthUser* user;
        std::int64_t id;
        const RunRules* rules;
        ErrorKind kind;  // Failure: the run succeeds
        const char* message;
    };
    // The browser and background rules go by ownership, the app's by the grant of the caller's
    // role. `other_` fails both ways, as neither owner nor holder of a granted role. The
    // superuser's role gets no grant here and still passes. Id 999 is told as missing, not as
    // forbidden.
    const Case cases[] = {
        {"owner, browser", &owner_, template_id_, &kBrowserRun, ErrorKind::Failure, ""},
        {"owner, app grant", &owner_, template_id_, &kAppRun, ErrorKind::Failure, ""},
        {"superuser, app", &root_, template_id_, &kAppRun, ErrorKind::Failure, ""},
        {"other, browser", &other_, template_id_, &kBrowserRun, ErrorKind::Forbidden,
         "You are not allowed to use this template"},
        {"other, background", &other_, template_id_, &kBackgroundRun, ErrorKind::Forbidden,
         "You are not allowed to use this template"},
        {"other, app without a grant", &other_, template_id_, &kAppRun, ErrorKind::Forbidden,
         "Insufficient permissions"},
        {"missing, browser", &owner_, 999, &kBrowserRun, ErrorKind::NotFound, "Template not found"},
        {"missing, app", &owner_, 999, &kAppRun, ErrorKind::NotFound, "Template not found"},
    };
    for (const auto& c : cases) {
        auto answer = run(*c.user, c.id, {{"year", "2024"}}, *c.rules);
        if (c.kind == ErrorKind::Failure) {
            ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
            // Both families report the template's app_name, not its name "Yearly".
            EXPECT_EQ(answer->report_name, "App Yearly") << c.what;
            EXPECT_EQ(answer->preview.preview.content, "Year 2024\n") << c.what;
        } else {
            expect_error(outcome(answer), c.kind, c.message, c.what);
        }
    }
    // A refused caller never ran: no run-log row of any kind.
    EXPECT_EQ(*query_int("SELECT COUNT(*) FROM report_run_logs WHERE status!='success'"), 0);
}

TEST_F(RunRulesTest, FailuresAreToldAndLoggedByTheRules) {
    // Without its reports folder the run cannot write its output: a failure of the server's.
    std::filesystem::remove_all(dirs_.reports);
    struct Case {
        const RunRules* rules;
        Json params;
        ErrorKind kind;
        std::string prefix;
        std::int64_t new_failed_rows;
    };
    // Only the browser's rules add a failed row, both for a failure and for a refusal. The app's
    // rules put "Execution failed: " in front of a Failure but leave a Refused text alone, so the
    // "24" case reads the same in both families.
    const Case cases[] = {
        {&kBrowserRun, {{"year", "2024"}}, ErrorKind::Failure, "I/O error: ", 1},
        {&kBackgroundRun, {{"year", "2024"}}, ErrorKind::Failure, "I/O error: ", 0},
        {&kAppRun, {{"year", "2024"}}, ErrorKind::Failure, "Execution failed: I/O error: ", 0},
        // A refusal keeps its own text in every family.
        {&kAppRun, {{"year", "24"}}, ErrorKind::Refused, "Parameter validation failed: ", 0},
        {&kBrowserRun, {{"year", "24"}}, ErrorKind::Refused, "Parameter validation failed: ", 1},
    };
    for (const auto& c : cases) {
        // The cases share one database, so each is measured against the count just before it.
        const auto before = failed_rows();
        const auto answer = run(owner_, template_id_, c.params, *c.rules);
        ASSERT_FALSE(answer) << c.prefix;
        EXPECT_EQ(answer.error().kind, c.kind) << c.prefix;
        // Only the start is compared; the detail that follows is left open.
        EXPECT_TRUE(answer.error().message.starts_with(c.prefix)) << answer.error().message;
        EXPECT_EQ(failed_rows() - before, c.new_failed_rows) << answer.error().message;
    }
}

TEST_F(RunRulesTest, ADatasetLookupThatFailsFailsTheRun) {
    // The template's text names its dataset, so a run that found none would leave the marker as
    // written and succeed.
    std::ofstream(dir_ / "year.txt") << "Year ${year}: ${years.y}\n";
    // This run succeeds first, which shows that the template and dataset work and that the later
    // failures come from the renamed column.
    ASSERT_TRUE(run(owner_, template_id_, {{"year", "2024"}}, kBrowserRun));
    {
        auto guard = db();
        // With the column renamed, a statement that names query_sql fails, while the dataset's row
        // stays. The lookup thus ends in an error and not in "no such dataset".
        ASSERT_TRUE(
            guard.execute("ALTER TABLE datasets RENAME COLUMN query_sql TO query_text", {}));
    }
    for (const auto* rules : {&kBrowserRun, &kAppRun}) {
        const auto before = failed_rows();
        const auto answer = run(owner_, template_id_, {{"year", "2024"}}, *rules);
        ASSERT_FALSE(answer) << "the run reported success";
        EXPECT_EQ(answer.error().kind, ErrorKind::Failure);
        // Searched for anywhere in the text, since the app's prefix stands before it.
        EXPECT_NE(answer.error().message.find("Database error: "), std::string::npos)
            << answer.error().message;
        // The old column's name in the message ties the failure to the rename and not to some
        // other database error.
        EXPECT_NE(answer.error().message.find("query_sql"), std::string::npos)
            << answer.error().message;
        EXPECT_EQ(failed_rows() - before, rules == &kBrowserRun ? 1 : 0);
    }
}

TEST_F(RunRulesTest, TheRunServiceKeepsTheValuesThatPassedTheCheck) {
    const auto key = template_cache_key(template_id_);
    ASSERT_FALSE(run(owner_, template_id_, {{"year", "24"}}, kBrowserRun));
    // With nothing cached, loading gives an empty object and no error.
    EXPECT_EQ(engine::load_cached_params(dirs_, key), Json::object()) << "a refused value";
    // A null is a value left empty; the cache keeps texts.
    ASSERT_TRUE(
        run(owner_, template_id_, {{"year", "2024"}, {"note", nullptr}, {"n", 7}}, kBrowserRun));
    // Comparing the dumped text pins the order of the keys as well as the values: year, note, n,
    // as sent. The null became "" and the number 7 became "7".
    EXPECT_EQ(engine::load_cached_params(dirs_, key).dump(),
              R"({"year":"2024","note":"","n":"7"})");
    // The dialog's defaults are those values.
    auto dialog = cached_params_for(config(), dirs_, owner_, key);
    ASSERT_TRUE(dialog);
    EXPECT_EQ((*dialog)["year"], "2024");
}

TEST_F(RunRulesTest, TheCacheKeysNameTheirRecords) {
    const auto dataset = *query_int("SELECT id FROM datasets WHERE name='years'");
    struct Case {
        std::string key;
        const store::AuthUser* user;
        bool usable;
    };
    // The last key puts "0" before the id, so template 1 gives "01". That spells no record's key,
    // so even `other_` may use it.
    const Case cases[] = {
        {template_cache_key(template_id_), &owner_, true},
        {template_cache_key(template_id_), &other_, false},
        {dataset_cache_key(dataset), &owner_, true},
        {dataset_cache_key(dataset), &other_, false},
        {dataset_cache_key(dataset), &root_, true},
        {"0" + template_cache_key(template_id_), &other_, true},
    };
    for (const auto& c : cases) {
        const auto usable = may_use_cache_key(config(), *c.user, c.key);
        // First that the lookup worked, then what it answered; a database error must not pass for
        // a "no".
        ASSERT_TRUE(usable) << c.key;
        EXPECT_EQ(*usable, c.usable) << c.key << " for " << c.user->id;
    }
    EXPECT_EQ(dataset_cache_key(7), "ds_7");
    expect_error(save_cached_params_for(config(), dirs_, other_, template_cache_key(template_id_),
                                        Json{{"year", "1999"}}),
                 ErrorKind::Forbidden, "Insufficient permissions");
    // The owner may write this key, so the 5000-character value is what gets it refused.
    const auto too_long = save_cached_params_for(
        config(), dirs_, owner_, dataset_cache_key(dataset), Json{{"x", std::string(5000, 'a')}});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, ErrorKind::TooLarge);
}

TEST_F(RunRulesTest, APreparedRunStartsLaterOnItsOwnConnection) {
    auto prepared =
        prepare_report_run(config(), owner_, template_id_, {{"year", "2030"}}, kBackgroundRun);
    ASSERT_TRUE(prepared);
    // Takes the database's path instead of the open config connection, so the prepared run has to
    // carry all it needs from the step before.
    const auto result = run_prepared_alone(dirs_.db, dirs_, *prepared);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(std::filesystem::exists(result->output_path));
    // The background rules leave out the row for a failed run, but a finished one still gets its
    // success row.
    EXPECT_EQ(*query_int("SELECT COUNT(*) FROM report_run_logs WHERE status='success'"), 1);
    // The grant is checked while preparing, so a refused caller gets no prepared run to start
    // later.
    expect_error(
        outcome(prepare_report_run(config(), other_, template_id_, Json::object(), kAppRun)),
        ErrorKind::Forbidden, "Insufficient permissions");
}

}  // namespace
}  // namespace tbn::service
