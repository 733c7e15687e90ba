// The one typed reading of declared parameters: what a template declares for its run and
// its dialogs, which declarations a run checks values against, and a dialog's defaults.
#include "engine/declared_params.h"

#include <gtest/gtest.h>

#include "service/template_params.h"
#include "util/json.h"

namespace tbn::engine {
namespace {

// Sets only the expression that the parameter scan reads; the other fields keep their defaults.
Marker value_marker(std::string expr) {
    Marker m;
    m.value_ref_expr = std::move(expr);
    return m;
}

// Declares some names more than once on purpose: year with two types in the queries and again in a
// marker, region in a query and in a marker. The queries give year, region and extra, and the
// markers add only qty. The untyped ${extra} counts as a string.
DeclaredParams sample() {
    return declared_params(
        {"SELECT |year:year|, |region:select(a, 'b')| FROM t", "SELECT |year:integer|, ${extra}"},
        marker_param_specs(
            {value_marker("|region:string| + |qty:integer|"), value_marker("|year-1|")}));
}

TEST(DeclaredParams, DatasetsFirstThenMarkersEachNameOnce) {
    const auto declared = sample();
    const std::vector<ParamSpec> expected = {
        {.name = "year", .type = "year", .options = std::nullopt},
        {.name = "region", .type = "select", .options = std::vector<std::string>{"a", "b"}},
        {.name = "extra", .type = "string", .options = std::nullopt},
        {.name = "qty", .type = "integer", .options = std::nullopt},
    };
    EXPECT_EQ(declared.specs, expected);
    // The first three specs come from the datasets, so this count marks where the marker-only ones
    // begin: qty stands at index 3.
    EXPECT_EQ(declared.dataset_count, 3u);
    // Options are written as null when there are none, so the key is present either way.
    EXPECT_EQ(Json(declared.specs[1]).dump(),
              R"({"name":"region","type":"select","options":["a","b"]})");
    EXPECT_EQ(Json(declared.specs[0]).dump(), R"({"name":"year","type":"year","options":null})");
}

TEST(DeclaredParams, ARunChecksValuesAgainstTheDatasetsDeclarationsAlone) {
    const auto declared = sample();
    struct Case {
        const char* what;
        Json params;
        std::vector<std::string> messages;
    };
    // The year 12 would suit the integer type of the second query, so its message proves that the
    // first declaration decides. Messages follow the given values, region before year, although
    // year is declared first. A qty of "many" passes because qty lies beyond dataset_count.
    const Case cases[] = {
        {"accepted", {{"year", "2024"}, {"region", "b"}}, {}},
        {"the first declaration decides",
         {{"year", "12"}},
         {"Parameter year: Must be a 4-digit year between 1900-9999: 12"}},
        {"a marker's type is not checked", {{"qty", "many"}}, {}},
        {"in the order of the values",
         {{"region", "c"}, {"year", "x"}},
         {"Parameter region: Must be one of [\"a\", \"b\"]: c",
          "Parameter year: Must be a 4-digit year between 1900-9999: x"}},
        {"no object, nothing to check", Json::array({"x"}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate_report_params(declared, c.params), c.messages) << c.what;
}

TEST(DeclaredParams, ADialogTakesTheCachedTextsAsDefaults) {
    // Only cached texts become defaults: the number 5 and the null give an empty one, as does
    // extra, which is not cached. The undeclared "other" is dropped, and qty appears although it
    // comes from a marker alone.
    const auto dialog = service::with_cached_defaults(
        sample(), Json{{"year", "2024"}, {"region", 5}, {"qty", nullptr}, {"other", "x"}});
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& param : dialog) shown.emplace_back(param.spec.name, param.default_value);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"year", "2024"}, {"region", ""}, {"extra", ""}, {"qty", ""}}));
    // A cache that is no object still yields all four parameters.
    EXPECT_EQ(service::with_cached_defaults(sample(), Json("not an object")).size(), 4u);
}

}  // namespace
}  // namespace tbn::engine
