/*
 * Pins the text form of a configuration package from both sides: the exact bytes the writer emits,
 * and what the reader makes of complete, damaged or unfamiliar input. Writer tests compare with
 * literal text, reader tests feed hand-written XML to the reader, and one test sends a data source
 * through both. The value rules beneath them, for integers, entities and alias lists, are tested
 * directly. Empty, missing or unreadable values are expected to become defaults, not errors.
 */
#include "transfer/config_xml.h"

#include <gtest/gtest.h>

namespace tbn::transfer {
namespace {

// The single quotes and the line break are part of the compared bytes.
constexpr std::string_view kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

std::string wrap(std::string_view body) {
    return std::string(kDeclaration) + "<TabulonConfig>" + std::string(body) + "</TabulonConfig>";
}

// Writes one dataset without any data source and cuts its Params block out of the result, so that
// the cases need not repeat the surrounding elements. The 9 is the length of the closing tag,
// which is kept.
std::string one_param(std::string_view params_json) {
    PackageDataSet set{1, "d", "q", "multi_row", "", std::string(params_json)};
    std::string text = write_config_xml({}, {set});
    auto begin = text.find("<Params>");
    return text.substr(begin, text.find("</Params>") + 9 - begin);
}

TEST(ConfigXml, EmptyConfigurationIsDeclarationAndRoot) {
    EXPECT_EQ(write_config_xml({}, {}), wrap(""));
    auto content = read_config_xml(wrap(""));
    EXPECT_TRUE(content.datasources.empty());
    EXPECT_TRUE(content.datasets.empty());
}

// The dataset carries only the id 3, so the writer has to find OwnerName by looking that id up
// among the data sources. Empty texts become self-closing tags with a space before the slash, and
// the parameter keys absent from the JSON still get their elements, such as Required 0.
TEST(ConfigXml, WritesTheWorkedExampleByteForByte) {
    DataSourceConfig source;
    source.id = 3;
    source.name = "Sales";
    source.db_type = "sqlite";
    source.file_path = "data/sales.db";
    source.description = "Q&A";
    PackageDataSet set{
        3,           "by_region", "SELECT region FROM sales WHERE revenue > 100",
        "multi_row", "",          R"([{"name":"year","type":"number","default":2024}])"};
    EXPECT_EQ(write_config_xml({source}, {set}),
              wrap("<DataSource><ID>3</ID><Name>Sales</Name><DBType>sqlite</DBType><Host />"
                   "<Port>0</Port><User /><Password /><Database /><FilePath>data/sales.db"
                   "</FilePath><Description>Q&amp;A</Description></DataSource>"
                   "<DataSet><Name>by_region</Name><DataSourceID>3</DataSourceID><OwnerName>Sales"
                   "</OwnerName><QuerySQL>SELECT region FROM sales WHERE revenue &gt; 100"
                   "</QuerySQL><ReturnType>multi_row</ReturnType><Description /><Params><Param>"
                   "<Name>year</Name><DataType>number</DataType><Options /><DefaultValue>2024"
                   "</DefaultValue><Required>0</Required><Multi>0</Multi></Param></Params>"
                   "</DataSet>"));
}

// The description already contains the characters of an escaped entity. They must come back as
// typed: a reader that decoded twice would turn them into a bare less-than sign. The negative port
// shows that the sign survives as well.
TEST(ConfigXml, DataSourcesReadBackWithTheirTexts) {
    DataSourceConfig source{7, "中文 源", "mysql", "db.local", -3, "", "tok\"en'", "", "", ""};
    source.description = "a < b & c > d &amp;lt; \"quoted\"\nline two";
    auto content = read_config_xml(write_config_xml({source}, {}));
    ASSERT_EQ(content.datasources.size(), 1u);
    const SourceRecord& read = content.datasources[0];
    EXPECT_EQ(read.name, "中文 源");
    EXPECT_EQ(read.db_type, "mysql");
    EXPECT_EQ(read.host, "db.local");
    EXPECT_EQ(read.port, -3);
    EXPECT_EQ(read.user, "");
    EXPECT_EQ(read.password, "tok\"en'");
    EXPECT_EQ(read.database, "");
    EXPECT_EQ(read.file_path, "");
    EXPECT_EQ(read.description, source.description);
    EXPECT_EQ(read.package_id, 7);
}

TEST(ConfigXml, ParametersAreWrittenByTheirRules) {
    struct Case {
        const char* params_json;
        const char* expected;
    };
    // JSON that does not parse or is not an array gives an empty block, while an array element
    // that is no object, such as 5, still gives a parameter made of defaults. A flag is set by
    // JSON true, so "multi":1 is written as 0. Options given as a string are written as that text
    // and other values as JSON, which is why null options become the word null. A true default is
    // written as True.
    const Case cases[] = {
        {"[]", "<Params></Params>"},
        {"", "<Params></Params>"},
        {"not json", "<Params></Params>"},
        {R"({"name":"x"})", "<Params></Params>"},
        {"[5]",
         "<Params><Param><Name /><DataType>string</DataType><Options /><DefaultValue />"
         "<Required>0</Required><Multi>0</Multi></Param></Params>"},
        // A null default stays empty instead of becoming the text "None".
        {R"([{"name":"a","options":null,"default":null,"required":true,"multi":1}])",
         "<Params><Param><Name>a</Name><DataType>string</DataType><Options>null</Options>"
         "<DefaultValue /><Required>1</Required><Multi>0</Multi></Param></Params>"},
        {R"([{"type":"select","options":["x","y"],"default":true,"multi":true}])",
         "<Params><Param><Name /><DataType>select</DataType><Options>[\"x\",\"y\"]</Options>"
         "<DefaultValue>True</DefaultValue><Required>0</Required><Multi>1</Multi></Param>"
         "</Params>"},
        {R"([{"name":"f","default":2.5,"options":"a<b"}])",
         "<Params><Param><Name>f</Name><DataType>string</DataType><Options>a&lt;b</Options>"
         "<DefaultValue>2.5</DefaultValue><Required>0</Required><Multi>0</Multi></Param>"
         "</Params>"},
    };
    for (const auto& c : cases) EXPECT_EQ(one_param(c.params_json), c.expected) << c.params_json;
}

// The elements stand in an unusual order to show that reading does not depend on it. The first of
// two Name elements wins, the unknown Extra is ignored, and outer white space is trimmed while the
// line break inside the query stays. An empty ReturnType falls back to multi_row.
TEST(ConfigXml, DatasetsReadBackWithDefaults) {
    std::string text = wrap(
        "<DataSet><Params><Param><Name>p</Name><Required>true</Required><Multi>1</Multi>"
        "<Options>[\"a\"]</Options></Param></Params><QuerySQL>\n  SELECT 1\nFROM t  \n"
        "</QuerySQL><ReturnType /><DataSourceID>+5</DataSourceID><Description>   </Description>"
        "<Name>first</Name><Name>second</Name><Extra>x</Extra></DataSet>");
    auto content = read_config_xml(text);
    ASSERT_EQ(content.datasets.size(), 1u);
    const DatasetRecord& read = content.datasets[0];
    EXPECT_EQ(read.name, "first");
    EXPECT_EQ(read.source_name, "");
    EXPECT_EQ(read.source_package_id, 5);
    EXPECT_EQ(read.query_sql, "SELECT 1\nFROM t");
    EXPECT_EQ(read.return_type, "multi_row");
    EXPECT_EQ(read.description, "");
    // Required holds the word true and reads as false, whereas Multi holds 1 and reads as true.
    // The options stay a string here and are not parsed into an array.
    EXPECT_EQ(read.params_json, Json::array({Json({{"name", "p"},
                                                   {"type", "string"},
                                                   {"options", "[\"a\"]"},
                                                   {"default", ""},
                                                   {"required", false},
                                                   {"multi", true}})})
                                    .dump());
}

// The parameter's Name is the only one in the block, so a search that did not leave the nested
// parameters out would return it as the dataset's name.
TEST(ConfigXml, DatasetNameIsNeverTakenFromAParameter) {
    auto content = read_config_xml(
        wrap("<DataSet><Params><Param><Name>param</Name></Param></Params></DataSet>"));
    ASSERT_EQ(content.datasets.size(), 1u);
    EXPECT_EQ(content.datasets[0].name, "");
    EXPECT_EQ(Json::parse(content.datasets[0].params_json)[0]["name"], "param");
}

TEST(ConfigXml, IntegersReadByThePackageRule) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // After trimming, the whole text has to be one integer with an optional sign; anything else
    // counts as 0. The value just above the 64-bit maximum also gives 0 instead of wrapping or
    // being clamped, while the maximum itself is still read.
    const Case cases[] = {{"3306", 3306},
                          {" +5 ", 5},
                          {"-7", -7},
                          {"", 0},
                          {"-", 0},
                          {"abc", 0},
                          {"1 2", 0},
                          {"3306.0", 0},
                          {"9223372036854775808", 0},
                          {"9223372036854775807", INT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(package_integer(c.text), c.value) << c.text;
}

// The DataSource block is never closed, so it yields no record. Datasets are still collected
// across the whole text, including the one that stands inside the unclosed block.
TEST(ConfigXml, UnclosedBlockEndsItsListOnly) {
    auto content =
        read_config_xml(wrap("<DataSet><Name>a</Name></DataSet><DataSource><Name>x</Name>"
                             "<DataSet><Name>b</Name></DataSet>"));
    EXPECT_TRUE(content.datasources.empty());
    ASSERT_EQ(content.datasets.size(), 2u);
    EXPECT_EQ(content.datasets[1].name, "b");
}

// The byte 0xFF cannot occur in UTF-8 and is read as the replacement character U+FFFD, whose three
// bytes are expected here. The missing Port reads as 0.
TEST(ConfigXml, AnyRootAndInvalidUtf8AreRead) {
    auto content = read_config_xml("<Other><DataSource><Name>a\xff</Name></DataSource></Other>");
    ASSERT_EQ(content.datasources.size(), 1u);
    EXPECT_EQ(content.datasources[0].name, "a\xEF\xBF\xBD");
    EXPECT_EQ(content.datasources[0].port, 0);
}

// Decoded output is not scanned again, so an escaped ampersand followed by lt; stays an entity in
// the result. An ampersand that starts no known entity, or one without its semicolon, is kept as
// it is. Of the two numeric references tried, 39 is decoded and 40 is left alone.
TEST(ConfigXml, EntitiesDecodeOnceInOnePass) {
    const std::pair<const char*, const char*> cases[] = {
        {"&amp;lt;", "&lt;"}, {"&amp;amp;", "&amp;"}, {"&lt;&gt;&quot;&apos;&#39;", "<>\"''"},
        {"a & b", "a & b"},   {"&lt", "&lt"},         {"&", "&"},
        {"&&lt;;", "&<;"},    {" &amp; ", "&"},       {"&#40;", "&#40;"},
    };
    for (const auto& [raw, decoded] : cases)
        EXPECT_EQ(xml_tag_values(std::string("<N>") + raw + "</N>", "N"), decoded) << raw;
    // A long run of entities makes a decoder that shifts the remaining text at each replacement
    // noticeably slow.
    std::string many = "<N>";
    for (int i = 0; i < 200000; ++i) many += "&lt;";
    EXPECT_EQ(xml_tag_values(many + "</N>", "N"), std::string(200000, '<'));
}

TEST(ConfigXml, AliasListKeepsFirstPlaceAndLaterTarget) {
    // Entries without a text alias or without a target are dropped, and so is the plain string.
    // The second "a" replaces the target 1 with 2 but stays ahead of "c", and the target 7 remains
    // a number.
    Json list = Json::parse(R"([{"alias":"a","target":"1"},{"target":"x"},{"alias":2,"target":"y"},
        {"alias":"b"},{"alias":"c","target":7},{"alias":"a","target":"2"}, "plain"])");
    engine::AliasMap map = parse_alias_list(list);
    EXPECT_EQ(map.dump(), R"({"a":"2","c":7})");
    EXPECT_EQ(parse_alias_list(Json::array()).size(), 0u);
    EXPECT_EQ(write_alias_list(engine::AliasMap::object()), "[]");
    EXPECT_EQ(write_alias_list(map),
              "[\n  {\n    \"alias\": \"a\",\n    \"target\": \"2\"\n  },\n  {\n    \"alias\": "
              "\"c\",\n    \"target\": 7\n  }\n]");
}

}  // namespace
}  // namespace tbn::transfer
