/*
 * Checks the length limits on imported records along two roads: typed records passed straight to
 * the length check with the package's field names, and a JSON document passed to the reader.
 * Helpers build the same minimal set of one source, one dataset and one alias in both forms, and
 * each case overwrites a single field in each. The expected result is either acceptance or an
 * exact message. Later tests cover what a passing document keeps and which field is named when
 * several are too long.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "transfer/config_json.h"
#include "transfer/transfer_limits.h"

namespace tbn::transfer {
namespace {

// Picks the list a field lives in, both in the typed records and in the document.
enum class Kind { Source, Dataset, Alias };

// One field of one record, as the document names it: `name` and `target` of an alias are its
// key and its expansion.
struct Field {
    Kind kind;
    std::string key;
};

// Holds exactly one record of each kind, since typed_member reaches for element 0 of each list.
// All its values are short, so a refusal can come only from the field a test overwrites.
ImportRecords plain_records() {
    ImportRecords records;
    SourceRecord source;
    source.name = "s";
    source.db_type = "sqlite";
    records.sources.push_back(source);
    DatasetRecord dataset;
    dataset.name = "d";
    dataset.source_name = "s";
    dataset.query_sql = "S";
    records.datasets.push_back(dataset);
    records.aliases.push_back(AliasRecord{"a", "x"});
    return records;
}

// Maps the document's key to the typed member, for instance "datasource_name" to source_name.
// Unlisted keys fall through to expansion, host or query_sql, so a case with a new key needs its
// own branch here or it would overwrite the wrong field. The reference points into the records'
// vectors and must not be kept while they grow.
std::string& typed_member(ImportRecords& records, const Field& field) {
    if (field.kind == Kind::Alias)
        return field.key == "name" ? records.aliases[0].name : records.aliases[0].expansion;
    if (field.kind == Kind::Source) {
        SourceRecord& r = records.sources[0];
        if (field.key == "name") return r.name;
        if (field.key == "password") return r.password;
        return r.host;
    }
    DatasetRecord& r = records.datasets[0];
    if (field.key == "datasource_name") return r.source_name;
    if (field.key == "params_json") return r.params_json;
    return r.query_sql;
}

// Mirrors plain_records as JSON. Sources and datasets are arrays of objects, so the value is set
// under its key in the first element, adding a key such as "host" that the base lacks. Aliases are
// one object from name to target, so a changed name or target replaces that whole object.
Json document_with(const Field& field, const std::string& value) {
    Json document = {{"datasources", {{{"name", "s"}, {"db_type", "sqlite"}}}},
                     {"datasets", {{{"name", "d"}, {"datasource_name", "s"}, {"query_sql", "S"}}}},
                     {"aliases", {{"a", "x"}}}};
    if (field.kind == Kind::Alias)
        document["aliases"] = field.key == "name" ? Json{{value, "x"}} : Json{{"a", value}};
    else
        document[field.kind == Kind::Source ? "datasources" : "datasets"][0][field.key] = value;
    return document;
}

// Both formats hold the same fields to the same lengths, counted in characters, and name a
// field the way the format itself names it.
TEST(RecordLengths, BothFormatsRefuseTheSameFieldsNamingThemTheirOwnWay) {
    const std::string name_limit = std::to_string(kMaxNameChars);
    const std::string text_limit = std::to_string(kMaxTextChars);
    const std::string longest_name(kMaxNameChars, 'n');
    const std::string long_name(kMaxNameChars + 1, 'n');
    const std::string long_text(kMaxTextChars + 1, 't');
    std::string accented_name;
    // Each é takes two bytes, so this name has twice as many bytes as the limit has characters and
    // passes only if characters are counted.
    for (std::size_t i = 0; i < kMaxNameChars; ++i) accented_name += "\xC3\xA9";  // é
    std::string accented_text;
    // Half the limit plus one character is just over the limit in bytes: with a limit of 10 it
    // would be 6 characters in 12 bytes. The assertion below keeps the case meaningful if the
    // limit changes.
    for (std::size_t i = 0; i < kMaxTextChars / 2 + 1; ++i) accented_text += "\xC3\xA9";
    ASSERT_GT(accented_text.size(), kMaxTextChars);
    struct Case {
        const char* label;
        Field field;
        std::string value;
        // The two texts differ where the formats name a field differently: the package says
        // "owner_name" and "params" where the document says "datasource_name" and "params_json".
        std::string package_refusal;   // empty: accepted
        std::string document_refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"source name at the limit", {Kind::Source, "name"}, longest_name, "", ""},
        {"source name of accents at the limit", {Kind::Source, "name"}, accented_name, "", ""},
        {"source name past the limit",
         {Kind::Source, "name"},
         long_name,
         "Data source name is longer than " + name_limit + " characters",
         "Data source name is longer than " + name_limit + " characters"},
        {"source host past the limit",
         {Kind::Source, "host"},
         long_name,
         "Data source host is longer than " + name_limit + " characters",
         "Data source host is longer than " + name_limit + " characters"},
        {"source password is a text", {Kind::Source, "password"}, long_name, "", ""},
        {"source password past a text's limit",
         {Kind::Source, "password"},
         long_text,
         "Data source password is longer than " + text_limit + " characters",
         "Data source password is longer than " + text_limit + " characters"},
        {"dataset's source name past the limit",
         {Kind::Dataset, "datasource_name"},
         long_name,
         "Dataset owner_name is longer than " + name_limit + " characters",
         "Dataset datasource_name is longer than " + name_limit + " characters"},
        {"dataset parameters of accents: more bytes than a text's limit, fewer characters",
         {Kind::Dataset, "params_json"},
         accented_text,
         "",
         ""},
        {"dataset parameters past a text's limit",
         {Kind::Dataset, "params_json"},
         long_text,
         "Dataset params is longer than " + text_limit + " characters",
         "Dataset params_json is longer than " + text_limit + " characters"},
        {"dataset SQL past a text's limit",
         {Kind::Dataset, "query_sql"},
         long_text,
         "Dataset query_sql is longer than " + text_limit + " characters",
         "Dataset query_sql is longer than " + text_limit + " characters"},
        {"alias name past the limit",
         {Kind::Alias, "name"},
         long_name,
         "Alias name is longer than " + name_limit + " characters",
         "Alias name is longer than " + name_limit + " characters"},
        {"alias expansion is a text", {Kind::Alias, "target"}, long_name, "", ""},
        {"alias expansion past a text's limit",
         {Kind::Alias, "target"},
         long_text,
         "Alias target is longer than " + text_limit + " characters",
         "Alias target is longer than " + text_limit + " characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ImportRecords records = plain_records();
        typed_member(records, c.field) = c.value;
        auto package = check_record_lengths(records, kPackageFieldNames);
        auto document = read_config_document(document_with(c.field, c.value));
        // The two results hold different types, so each is reduced to success, error and expected
        // text to share one set of checks. The error is read only from a failed result; a passing
        // one gets a default Error.
        for (const auto& [result_ok, error, want] :
             {std::tuple{package.has_value(), package ? Error{} : package.error(),
                         c.package_refusal},
              std::tuple{document.has_value(), document ? Error{} : document.error(),
                         c.document_refusal}}) {
            if (want.empty()) {
                EXPECT_TRUE(result_ok) << error.message;
            } else {
                // Ends the whole test, not just this case, because a result that passed has no
                // message to compare.
                ASSERT_FALSE(result_ok) << want;
                EXPECT_EQ(error.kind, ErrorKind::Refused);
                EXPECT_EQ(error.message, want);
            }
        }
    }
}

// A record read from the document keeps what it was given once it passes.
TEST(RecordLengths, ADocumentWithinTheLimitsIsReadWhole) {
    const std::string longest(kMaxNameChars, 'n');
    // The source is renamed but the dataset still refers to "s", so this also shows that the
    // reader keeps a reference matching no source in the document.
    auto records = read_config_document(document_with({Kind::Source, "name"}, longest));
    ASSERT_TRUE(records) << records.error().message;
    ASSERT_EQ(records->sources.size(), 1u);
    EXPECT_EQ(records->sources[0].name, longest);
    ASSERT_EQ(records->datasets.size(), 1u);
    EXPECT_EQ(records->datasets[0].source_name, "s");
    ASSERT_EQ(records->aliases.size(), 1u);
    EXPECT_EQ(records->aliases[0].expansion, "x");
}

// The first field past its limit is the one named: data sources before datasets before aliases.
TEST(RecordLengths, TheFirstRecordKindPastItsLimitIsNamed) {
    // All three kinds are too long at once, then are cleared one by one, so each check must name
    // the next kind in line.
    ImportRecords records = plain_records();
    const std::string long_name(kMaxNameChars + 1, 'n');
    records.aliases[0].name = long_name;
    records.datasets[0].source_name = long_name;
    records.sources[0].host = long_name;
    // The order of the kinds is the same under either set of field names.
    for (const auto& names : {kPackageFieldNames, kDocumentFieldNames}) {
        auto refused = check_record_lengths(records, names);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.starts_with("Data source host"))
            << refused.error().message;
    }
    // An empty host is within the limit, so the check moves on to the dataset.
    records.sources[0].host.clear();
    auto refused = check_record_lengths(records, kDocumentFieldNames);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Dataset datasource_name"))
        << refused.error().message;
    records.datasets[0].source_name.clear();
    refused = check_record_lengths(records, kDocumentFieldNames);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Alias name")) << refused.error().message;
}

}  // namespace
}  // namespace tbn::transfer
