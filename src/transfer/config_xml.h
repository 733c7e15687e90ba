// The text of a package's `config.xml` and `marker_aliases.json`: written by string concatenation
// and read by plain text search (no XML parser), so that packages of every server of this format
// read the same. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/alias_manager.h"
#include "store/package_rows.h"
#include "transfer/import_records.h"
#include "util/json.h"

namespace tbn::transfer {

using DataSourceConfig = store::PackageDataSource;
using PackageDataSet = store::PackageDataset;

// What `read_config_xml` finds, in package order.
struct ConfigXmlContent {
    std::vector<SourceRecord> datasources;
    std::vector<DatasetRecord> datasets;
};

std::string xml_element(std::string_view name, std::string_view value);
std::string write_config_xml(const std::vector<DataSourceConfig>& datasources,
                             const std::vector<PackageDataSet>& datasets);

// Byte ranges [begin, end) of the blocks "<T>…</T>", in order; blocks do not nest.
std::vector<std::pair<std::size_t, std::size_t>> xml_blocks(std::string_view text,
                                                            std::string_view name);
// The first element's value, trimmed of White_Space and unescaped; empty when absent.
std::string xml_tag_values(std::string_view block, std::string_view name);
// Never fails: unusable texts read as their defaults.
ConfigXmlContent read_config_xml(std::string_view bytes);

// {"alias": name, "target": value}.
Json alias_entry_to_json(const std::string& name, const Json& target);
// The list form of `marker_aliases.json` (the array's elements) as an alias map; elements
// without a string `alias` or without `target` are passed over, a repeated name keeps its place.
engine::AliasMap parse_alias_list(const Json& elements);
// The pretty JSON array written into a package.
std::string write_alias_list(const engine::AliasMap& aliases);

// The package's integer rule: [+-]digits within 64 bits after trimming, otherwise 0.
std::int64_t package_integer(std::string_view text);

}  // namespace tbn::transfer
