// Which server row each imported record writes: one to one per name in id order, the same key
// first; and which data source a dataset's name refers to.
#include "transfer/name_pairing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tbn::transfer {
namespace {

using Pairs = std::vector<std::optional<std::size_t>>;
constexpr auto none = std::nullopt;

TEST(NamePairing, RecordsAndRowsOfOneNamePairOnceEachInIdOrder) {
    struct Case {
        const char* what;
        std::vector<PairingRecord> records;
        std::vector<PairingRow> rows;
        Pairs expected;
    };
    const std::vector<Case> cases = {
        {"nothing on the server", {{"Shop"}, {"Shop"}}, {}, {none, none}},
        {"two records, one row: the second is new",
         {{"Shop"}, {"Shop"}},
         {{"Shop", 4}},
         {0u, none}},
        {"one record, two rows: the lower id", {{"Shop"}}, {{"Shop", 9}, {"Shop", 3}}, {1u}},
        {"two and two, rows listed out of order",
         {{"Shop"}, {"Shop"}},
         {{"Shop", 9}, {"Shop", 3}},
         {1u, 0u}},
        {"names apart", {{"a"}, {"b"}, {"a"}}, {{"b", 1}, {"a", 2}}, {1u, 0u, none}},
        {"blanks and case count", {{"Shop "}, {"shop"}}, {{"Shop", 1}}, {none, none}},
        {"the same key first, whatever the order",
         {{"total", 7}, {"total", 5}},
         {{"total", 1, 5}, {"total", 2, 7}},
         {1u, 0u}},
        {"a key no row has pairs by id order after the keyed ones",
         {{"total", 8}, {"total", 5}},
         {{"total", 1, 5}, {"total", 2, 7}},
         {1u, 0u}},
        {"a record that takes no part leaves its row to the next",
         {{"total", 0, false}, {"total"}},
         {{"total", 1}},
         {none, 0u}},
        {"more rows than records leave the later rows alone",
         {{"x"}},
         {{"x", 1}, {"x", 2}, {"x", 3}},
         {0u}},
    };
    for (const auto& c : cases) EXPECT_EQ(pair_by_name(c.records, c.rows), c.expected) << c.what;
}

TEST(NamePairing, ADatasetFindsItsDataSourceOrIsAmbiguous) {
    ImportedSources sources;
    sources.names = {"Shop", "Shop", "Stock", "Lonely"};
    sources.package_ids = {11, 12, 0, 14};
    sources.row_ids = {1, 20, 21, 0};
    sources.server_rows = {{"Shop", 1}, {"Archive", 5}, {"Old", 6}, {"Old", 7}};
    struct Case {
        const char* name;
        std::int64_t package_id;
        SourceLookup::Kind kind;
        std::int64_t id;
    };
    for (const auto& [name, package_id, kind, id] : {
             Case{"Stock", 0, SourceLookup::Found, 21},     // one record of the name
             Case{"Stock", 99, SourceLookup::Found, 21},    // its id does not matter then
             Case{"Shop", 12, SourceLookup::Found, 20},     // of two, the one with the id
             Case{"Shop", 11, SourceLookup::Found, 1},      //
             Case{"Shop", 0, SourceLookup::Ambiguous, 0},   // no id to tell them apart
             Case{"Shop", 13, SourceLookup::Ambiguous, 0},  // an id neither has
             Case{"Archive", 0, SourceLookup::Found, 5},    // no record: the one row
             Case{"Old", 0, SourceLookup::Ambiguous, 0},    // no record, two rows
             Case{"Nowhere", 3, SourceLookup::Absent, 0},   //
             Case{"Lonely", 14, SourceLookup::Absent, 0},   // a record without a row yet
             Case{"", 0, SourceLookup::Absent, 0},
         }) {
        auto found = find_dataset_source(sources, name, package_id);
        EXPECT_EQ(found.kind, kind) << name << " " << package_id;
        EXPECT_EQ(found.id, id) << name << " " << package_id;
    }
}

TEST(NamePairing, TheFirstDataSourceOfANameIsTheLowestIdOfRecordsAndRows) {
    ImportedSources sources;
    sources.names = {"Shop", "Shop", "New"};
    sources.package_ids = {0, 0, 0};
    sources.row_ids = {8, 0, 30};  // the second not written: no row
    sources.server_rows = {{"Shop", 9}, {"Shop", 12}, {"Old", 7}};
    struct Case {
        const char* name;
        std::optional<std::int64_t> id;
    };
    for (const auto& [name, id] :
         {Case{"Shop", 8}, Case{"New", 30}, Case{"Old", 7}, Case{"Nowhere", none}, Case{"", none}})
        EXPECT_EQ(first_source_named(sources, name), id) << name;
}

}  // namespace
}  // namespace tbn::transfer
