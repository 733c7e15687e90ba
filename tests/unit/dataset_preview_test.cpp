/*
 * Exercises the dataset preview from its inputs to its answer: the row limit read from a request
 * body, the JSON made from a frame, the bounded wait for a query, and the settings that set such
 * limits. The query tests share a fixture with a small SQLite file and a second connection, which
 * can lock that file so that a query has to wait. The settings tests parse text into a number
 * first and then hold it against the bounds of its definition, either refusing or clamping it.
 */
#include "api/dataset_preview.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stop_token>

#include "api/settings_api.h"
#include "service/dataset_preview.h"
#include "service/settings.h"

namespace tbn::api {
namespace {

using service::find_setting_definition;
using service::OutOfRange;
using service::query_timeout_text;
using service::run_query_with_timeout;
using service::setting_text;
using service::SettingDefinition;

TEST(PreviewRowLimit, ReadsTheMemberThroughItsText) {
    struct Case {
        const char* body;
        std::int64_t expected;
    };
    // The 100 passed to preview_row_limit is the fallback, given whenever the member is missing or
    // its text is not a whole number that fits: 20.5, true, " 5" and a lone "-" all end there, as
    // does 18446744073709551615, which exceeds a signed 64-bit integer. Zero and negative numbers
    // are not replaced, so -3 comes back as -3.
    const Case cases[] = {{R"({"max_rows":50})", 50},
                          {R"({"max_rows":"20"})", 20},
                          {R"({"max_rows":"+7"})", 7},
                          {R"({"max_rows":-3})", -3},
                          {R"({"max_rows":0})", 0},
                          {R"({"max_rows":20.5})", 100},
                          {R"({"max_rows":true})", 100},
                          {R"({"max_rows":null})", 100},
                          {R"({"max_rows":"abc"})", 100},
                          {R"({"max_rows":" 5"})", 100},
                          {R"({"max_rows":"-"})", 100},
                          {R"({"max_rows":[5]})", 100},
                          {R"({"max_rows":18446744073709551615})", 100},
                          {R"({})", 100},
                          {R"([1])", 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(preview_row_limit(Json::parse(c.body), 100), c.expected) << c.body;
    }
}

TEST(PreviewRows, RepeatedNamesKeepTheFirstPlaceAndTheLaterCell) {
    // Columns 0 and 2 share the name "a". A JSON object holds one member for it, so the 1 from
    // column 0 gives way to the cell of column 2, while the key stays ahead of "b".
    DataFrame frame{{"a", "b", "a"},
                    {{Value::integer(1), Value::date_time("2024-05-01 10:00:00"),
                      Value::number(std::nan(""))}}};
    // NaN has no form in JSON and becomes null. The date and time are joined by "T" instead of the
    // stored space.
    EXPECT_EQ(preview_rows_json(frame).dump(), R"([{"a":null,"b":"2024-05-01T10:00:00"}])");
}

// A SQLite data source whose file another connection holds locked: the query waits on the lock
// without using the processor, longer than the preview waits.
class QueryThread : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side from sharing, and
        // locking, one file.
        path_ = std::filesystem::temp_directory_path() /
                ("tbn_preview_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        // A file left by an earlier run would already hold table t, and CREATE TABLE would then
        // fail.
        std::filesystem::remove(path_);
        ASSERT_EQ(sqlite3_open(path_.c_str(), &holder_), SQLITE_OK);
        // Outside a transaction each statement commits by itself, so no lock is left behind and a
        // test starts with a readable file.
        ASSERT_EQ(sqlite3_exec(holder_, "CREATE TABLE t(x); INSERT INTO t VALUES (1),(2),(3);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        // Closing also rolls back an open transaction, which matters when a failed ASSERT leaves a
        // test before its own ROLLBACK.
        sqlite3_close(holder_);
        std::filesystem::remove(path_);
    }
    std::filesystem::path path_;
    sqlite3* holder_ = nullptr;
};

TEST_F(QueryThread, AnswersTheFrameOrTheQueryError) {
    // An empty client_left is a stop token without a source, so it can't report a departure here.
    auto frame = run_query_with_timeout(
        SqliteSource{path_.string(), {}}, "SELECT x FROM t",
        {.caller = 1, .timeout_seconds = 5, .client_left = {}, .bounds = {}});
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->rows.size(), 3u);
    auto missing = run_query_with_timeout(
        SqliteSource{path_.string(), {}}, "SELECT * FROM nope",
        {.caller = 1, .timeout_seconds = 5, .client_left = {}, .bounds = {}});
    ASSERT_FALSE(missing.has_value());
    // SQLite's own words must survive in the message; the rest of its text is left open.
    EXPECT_NE(missing.error().message.find("no such table"), std::string::npos);
}

TEST_F(QueryThread, GivesUpAfterTheWaitWhileTheQueryRunsOn) {
    // The exclusive lock keeps the query's own connection from reading. Without it the SELECT
    // would finish long before the one second is over.
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    auto frame = run_query_with_timeout(
        SqliteSource{path_.string(), {}}, "SELECT x FROM t",
        {.caller = 1, .timeout_seconds = 1, .client_left = {}, .bounds = {}});
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, query_timeout_text(1));
    // The line above would pass with any wording from query_timeout_text; this one pins the text
    // the user reads.
    EXPECT_EQ(frame.error().message,
              "Query timeout (exceeded 1 seconds). Increase the timeout or optimize the SQL.");
    // Four seconds leave room for a slow machine, yet still show that the wait ended near its one
    // second.
    EXPECT_LT(waited, std::chrono::seconds(4));
    sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
}

TEST_F(QueryThread, StopsAtOnceWhenItsClientHasLeft) {
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::stop_source departure;
    // The stop is requested before the query starts, so the token is already set when
    // run_query_with_timeout first looks at it.
    departure.request_stop();
    const auto started = std::chrono::steady_clock::now();
    // With a timeout of 60 seconds, an answer in under 10 can't have come from the timeout.
    auto frame = run_query_with_timeout(
        SqliteSource{path_.string(), {}}, "SELECT x FROM t",
        {.caller = 1, .timeout_seconds = 60, .client_left = departure.get_token(), .bounds = {}});
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, "The client left before the query ended");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The browser's form: a whole number, then refused out of bounds.
TEST(SettingValues, BoundsAndIntegerForm) {
    // The lookup gives a pointer, null for an unknown name, so these three names must exist for
    // the dereference to hold.
    const auto& timeout = *find_setting_definition("preview_timeout");
    const auto& rows = *find_setting_definition("preview_max_rows");
    const auto& run = *find_setting_definition("run_timeout");
    struct Case {
        const SettingDefinition& definition;
        const char* text;
        const char* answer;  // the stored text, or the refusal
    };
    // A text can fail at two stages. "300s" and the 20-digit number never become an integer, while
    // "5" does and is then refused as below 10. What is stored is the number written anew, so
    // "+0300" becomes "300". Both bounds belong to the range: 10 and 3600 pass.
    const Case cases[] = {
        {timeout, "5", "Value cannot be less than 10"},
        {timeout, "3601", "Value cannot be greater than 3600"},
        {timeout, "10", "10"},
        {timeout, "3600", "3600"},
        {timeout, "+0300", "300"},
        {rows, "0", "0"},
        {rows, "100001", "Value cannot be greater than 100000"},
        {rows, "-1", "Value cannot be less than 0"},
        {run, "9", "Value cannot be less than 10"},
        {run, "86401", "Value cannot be greater than 86400"},
        {run, "86400", "86400"},
        {run, "+600", "600"},
        {timeout, "300s", "Value must be an integer"},
        {timeout, "3e2", "Value must be an integer"},
        {timeout, " 300", "Value must be an integer"},
        {timeout, "", "Value must be an integer"},
        {timeout, "99999999999999999999", "Value must be an integer"},
    };
    for (const auto& c : cases) {
        const auto number = setting_number(c.text);
        if (!number) {
            EXPECT_EQ(number.error().detail, c.answer) << c.text;
            continue;
        }
        const auto text = setting_text(c.definition, *number, OutOfRange::Refuse);
        EXPECT_EQ(text ? *text : text.error().message, c.answer) << c.text;
        if (!text) EXPECT_EQ(text.error().kind, ErrorKind::Refused) << c.text;
    }
    // Names are matched exactly, case included, and a name without a definition gives null.
    EXPECT_EQ(find_setting_definition("demo_seeded"), nullptr);
    EXPECT_EQ(find_setting_definition("Preview_Timeout"), nullptr);
}

// The app's form: moved to the nearer bound.
TEST(SettingValues, ClampedIntoBounds) {
    // With Clamp a number out of bounds is no error, so value() has a text to give; the same 5 is
    // refused in the test above.
    EXPECT_EQ(setting_text(service::kPreviewTimeout, 5, OutOfRange::Clamp).value(), "10");
    EXPECT_EQ(setting_text(service::kPreviewTimeout, 300, OutOfRange::Clamp).value(), "300");
    EXPECT_EQ(setting_text(service::kPreviewMaxRows, 100001, OutOfRange::Clamp).value(), "100000");
    EXPECT_EQ(setting_text(service::kPreviewMaxRows, -7, OutOfRange::Clamp).value(), "0");
}

}  // namespace
}  // namespace tbn::api
