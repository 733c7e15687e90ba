/*
 * Checks the way from a row in the configuration database to the values the program uses. A
 * statement is prepared, stepped to its first row, read into a stored row by a list of column
 * names and, for some tests, turned into JSON. Further tests cover how a missing row is told from
 * a broken statement, how stored passwords are deciphered and how the datasets of a report are
 * gathered with their sources. The fixture's insert helpers take a database guard of their own, so
 * the tests call them before taking one themselves.
 */
#include <gtest/gtest.h>

#include "api/record_json.h"
#include "auth/secret_cipher.h"
#include "auth/stored_connection.h"
#include "auth_test_env.h"
#include "service/report_datasets.h"
#include "store/rows.h"

namespace tbn {
namespace {

using testing::ScopedSecretKey;

// The answer form of the first row of `sql` over `columns`.
Result<Json> first_row_json(store::Db& db, const std::string& sql,
                            std::span<const std::string_view> columns) {
    // A step that fails ends the function with its own error unchanged.
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    // The statement has to stand on a row before its cells can be read. An empty result ends here
    // with the no-rows error and never becomes an empty object.
    if (auto row = store::step_first_row(*statement); !row) return std::unexpected(row.error());
    auto stored = store::read_stored_row(*statement, columns);
    if (!stored) return std::unexpected(stored.error());
    return api::stored_row_json(*stored);
}

// The value of the cell named `column`; null when the row has none.
Value cell(const store::StoredRow& row, std::string_view column) {
    for (const auto& stored : row)
        if (stored.column == column) return stored.value;
    // A missing cell and a stored NULL look the same to the caller, so an is_null check on this
    // answer does not prove that the column was read.
    return Value::null();
}

// The helpers return the new row's id, so tests refer to rows by that id and not by an assumed
// number.
class Models : public testing::ConfigDbFixture {
  protected:
    // The password is stored exactly as given; the caller decides whether it is enciphered, plain
    // or empty.
    std::int64_t add_datasource(const std::string& password, const std::string& host = "h") {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO datasource_configs(name, db_type, host, port, user, password, database, "
            "file_path) VALUES ('src','mysql',?1,3306,'u',?2,'d','')",
            {host, password}));
        // Read under the guard that made the insert, because a later insert on the connection
        // would change the answer.
        return guard.last_insert_id();
    }
    // return_type and params_json are set to NULL outright, so tests can see where NULL is kept
    // and where a default takes its place.
    std::int64_t add_dataset(const std::string& name, std::int64_t datasource) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO datasets(datasource_id, name, query_sql, return_type, params_json) "
            "VALUES (?1,?2,'SELECT 1',NULL,NULL)",
            {datasource, name}));
        return guard.last_insert_id();
    }
};

// The joined text goes straight into the SELECT statements further down. Comparing it whole makes
// a column that is added, dropped or moved show up here.
TEST_F(Models, ColumnListsJoinWithoutBlanks) {
    EXPECT_EQ(store::join_columns(store::kDatasetColumns),
              "id,datasource_id,name,query_sql,return_type,params_json,description,owner_id,"
              "created_at,updated_at");
    EXPECT_EQ(store::join_columns(store::kTemplateColumns),
              "id,name,file_name,file_path,description,group_id,dataset_ids,markers_json,"
              "created_at,owner_id,updated_at,app_name,app_icon");
}

// Covers NULL, integer, real, text and blob cells. Blobs are sent as UTF-8 text: in 61 ff 62 the
// middle byte is invalid and becomes the replacement character EF BF BD, while c3 a4 is valid and
// stays. 9e999 overflows to infinity, for which JSON has no number, so it is sent as null.
TEST_F(Models, StorageClassesBecomeJson) {
    constexpr std::array<std::string_view, 7> columns = {"n", "i", "r", "t", "b", "inf", "u"};
    auto guard = db();
    const auto json = first_row_json(
        guard,
        "SELECT NULL AS n, 0 AS i, 1.5 AS r, 'x' AS t, x'61ff62' AS b, 9e999 AS inf, "
        "x'c3a4' AS u",
        columns);
    ASSERT_TRUE(json) << json.error().message;
    // The literal is split after \xBD because the following "b" is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(json->dump(),
              "{\"n\":null,\"i\":0,\"r\":1.5,\"t\":\"x\",\"b\":\"a\xEF\xBF\xBD"
              "b\",\"inf\":null,\"u\":\"\xC3\xA4\"}");
}

// The shape is 19 characters with a blank at index 10; the digits are not checked, as the
// "abcdefghij klmnopqr" row shows. A bare date has 10 characters and one with milliseconds 23, so
// both stay as stored.
TEST_F(Models, TimeRewriteOnlyForTheTwoNamesAndTheExactShape) {
    struct Case {
        std::string stored, name, sent;
    };
    const Case cases[] = {
        {"2024-03-07 09:05:01", "created_at", "2024-03-07T09:05:01"},
        {"2024-03-07 09:05:01", "updated_at", "2024-03-07T09:05:01"},
        {"2024-03-07T09:05:01", "created_at", "2024-03-07T09:05:01"},
        {"2024-03-07", "created_at", "2024-03-07"},
        {"2024-03-07 09:05:01.250", "created_at", "2024-03-07 09:05:01.250"},
        {"2024-03-07 09:05:01", "started_at", "2024-03-07 09:05:01"},
        {"abcdefghij klmnopqr", "updated_at", "abcdefghijTklmnopqr"},
    };
    for (const auto& c : cases) {
        // The same name serves as the listed column and as the alias in the statement, so only the
        // name and the stored text vary between cases.
        const std::array<std::string_view, 1> columns = {c.name};
        auto statement = db().prepare("SELECT ?1 AS " + c.name);
        ASSERT_TRUE(statement);
        ASSERT_TRUE(statement->bind_all({c.stored}));
        ASSERT_TRUE(store::step_first_row(*statement));
        const auto row = store::read_stored_row(*statement, columns);
        ASSERT_TRUE(row);
        EXPECT_EQ(cell(*row, c.name), Value::string(c.sent)) << c.stored << " as " << c.name;
    }
}

// The name in the list becomes the JSON key, whatever the spelling in the statement.
TEST_F(Models, ColumnsMatchWithoutCaseAndKeepTheListedName) {
    constexpr std::array<std::string_view, 2> columns = {"name", "Created_At"};
    auto guard = db();
    const auto json = first_row_json(
        guard, "SELECT 'a' AS NAME, 'b' AS name, '2024-01-01 00:00:00' AS created_at", columns);
    ASSERT_TRUE(json);
    // First match wins; the rewrite needs the exact lower-case list name.
    EXPECT_EQ(json->dump(), R"({"name":"a","Created_At":"2024-01-01 00:00:00"})");
    // A listed column that the statement does not return is an error, not a null cell.
    constexpr std::array<std::string_view, 1> missing = {"nope"};
    EXPECT_FALSE(first_row_json(guard, "SELECT 1 AS yes", missing));
}

TEST_F(Models, DatasetAndTemplateRowsByIdAndNoRows) {
    const auto ds = add_dataset("sales", add_datasource(""));
    auto guard = db();
    auto dataset = guard.prepare("SELECT " + store::join_columns(store::kDatasetColumns) +
                                 " FROM datasets WHERE id=?1");
    ASSERT_TRUE(dataset);
    // The same prepared statement serves this call and the one for the missing id, so each call
    // has to start it afresh with its own id bound.
    const auto row = store::query_dataset_row(*dataset, ds);
    ASSERT_TRUE(row) << row.error().message;
    EXPECT_EQ(cell(*row, "name"), Value::string("sales"));
    EXPECT_TRUE(cell(*row, "return_type").is_null());
    // The insert names no description and the cell is an empty text, whereas the template below
    // stores NULL outright and keeps it.
    EXPECT_EQ(cell(*row, "description"), Value::string(""));
    // Index 10 is the place right after the ten characters of the date.
    EXPECT_EQ(cell(*row, "created_at").as_text().at(10), 'T');
    const auto missing = store::query_dataset_row(*dataset, ds + 100);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(store::is_no_rows(missing.error()));

    ASSERT_TRUE(guard.execute(
        "INSERT INTO report_templates(name, file_name, file_path, description) VALUES "
        "('t','t.xlsx','/x/t.xlsx',NULL)"));
    auto tpl = guard.prepare("SELECT " + store::join_columns(store::kTemplateColumns) +
                             " FROM report_templates WHERE id=?1");
    ASSERT_TRUE(tpl);
    // Only a prepare lies between the insert and this call, so the last inserted id is still the
    // template's.
    const auto template_row = store::query_template_row(*tpl, guard.last_insert_id());
    ASSERT_TRUE(template_row);
    EXPECT_EQ(template_row->size(), 13u);
    EXPECT_TRUE(cell(*template_row, "description").is_null());
    EXPECT_EQ(cell(*template_row, "dataset_ids"), Value::string("[]"));
}

TEST_F(Models, NoRowsIsToldByItsKindNotItsText) {
    auto guard = db();
    // A valid statement that needs no table and yields no row, so the failure can only come from
    // stepping it.
    auto empty = guard.prepare("SELECT 1 WHERE 0");
    ASSERT_TRUE(empty);
    const auto none = store::step_first_row(*empty);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(none.error().message, store::kNoRowsMessage);
    // Another failure that happens to carry the same words is no missing row.
    EXPECT_FALSE(store::is_no_rows(Error{std::string(store::kNoRowsMessage)}));
    // The syntax error already shows in prepare, and its kind keeps it apart from a missing row.
    const auto broken = guard.prepare("SELECT FROM nowhere");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ErrorKind::Failure);
    EXPECT_FALSE(store::is_no_rows(broken.error()));
}

TEST_F(Models, ConnectionSettingsDecipherStoredPasswords) {
    // The key is set before encrypt_secret runs and stays in force until the test ends, so that
    // enciphering and deciphering use the same one.
    ScopedSecretKey key("models-key");
    const auto enciphered = add_datasource(*encrypt_secret("s3cret"));
    const auto plain = add_datasource("plain-text");
    const auto empty = add_datasource("");
    auto guard = db();
    // Only the enciphered value is changed on loading; a plain and an empty password come back as
    // stored.
    EXPECT_EQ(load_connection_settings(guard, enciphered)->password, "s3cret");
    EXPECT_EQ(load_connection_settings(guard, plain)->password, "plain-text");
    EXPECT_EQ(load_connection_settings(guard, empty)->password, "");
    const auto settings = *load_connection_settings(guard, plain);
    EXPECT_EQ(settings.db_type, "mysql");
    EXPECT_EQ(settings.port, 3306);
    EXPECT_EQ(settings.database, "d");
    const auto missing = load_connection_settings(guard, 999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(store::is_no_rows(missing.error()));
}

// Sales is asked for twice by name and once by id, yet loads once. With costs and orphan that
// makes three datasets, and the two that share a source need only one set of settings.
TEST_F(Models, ReportRoadLoadsEachDatasetOnceAndSettingsPerSource) {
    const auto source = add_datasource("pw");
    const auto sales_id = add_dataset("sales", source);
    add_dataset("costs", source);
    const auto gone_source = add_datasource("pw");
    const auto orphan_id = add_dataset("orphan", gone_source);
    {
        auto guard = db();
        // With foreign keys enforced, the database would refuse to delete a source that a dataset
        // still uses. Switching them off leaves the orphan pointing at a row that is gone.
        ASSERT_TRUE(guard.exec_script("PRAGMA foreign_keys=OFF"));
        ASSERT_TRUE(guard.execute("DELETE FROM datasource_configs WHERE id=?1", {gone_source}));
    }
    auto guard = db();
    auto loaded = service::load_report_datasets(guard, {"sales", "sales", "costs", "nothing"},
                                                {sales_id, orphan_id}, {0, true});
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto& datasets = loaded->datasets;
    const auto& settings = loaded->datasources;
    // An unknown name is left out and does not fail the load.
    EXPECT_FALSE(datasets.contains("nothing"));

    ASSERT_EQ(datasets.size(), 3u);
    const auto& sales = datasets.at("sales");
    EXPECT_EQ(sales.id, sales_id);
    EXPECT_EQ(sales.data_source_id, source);
    EXPECT_EQ(sales.query_sql, "SELECT 1");
    // Both columns were stored as NULL; loading for a report fills in these defaults.
    EXPECT_EQ(sales.return_type, "multi_row");
    EXPECT_EQ(sales.params_json, "[]");
    EXPECT_EQ(datasets.at("orphan").data_source_id, gone_source);
    // The orphan keeps the id of its deleted source but has no settings here, so code that uses
    // the map cannot count on finding an entry for each dataset.
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings.at(source).password, "pw");
}

}  // namespace
}  // namespace tbn
