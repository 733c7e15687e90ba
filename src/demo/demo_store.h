// The configuration-database statements of the demo seeding, the language switch and the data
// source's path follow-up. Each runs one statement with bound values; the caller holds the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "demo/demo_specs.h"
#include "util/error.h"

namespace tbn::demo {

using Id = std::int64_t;

bool is_demo_seeded(Db& db);
Result<> mark_demo_seeded(Db& db);

// The first data source of that name; none when there is none or the lookup fails.
std::optional<Id> find_source_id_by_name(Db& db, std::string_view name);
Result<std::int64_t> count_sources_named(Db& db, std::string_view name);
Result<Id> insert_demo_source(Db& db, const std::string& file_path);
Result<> rename_source(Db& db, Id id);  // to this edition's name; the description when built-in
struct SourcePath {
    Id id;
    std::string file_path;
};
std::optional<SourcePath> find_demo_source_path(Db& db);
Result<> set_source_path(Db& db, Id id, const std::string& file_path);

Result<std::int64_t> count_datasets_named(Db& db, Id source, std::string_view name);
// Inserts the dataset with its year or department parameter.
Result<> insert_demo_dataset(Db& db, Id source, const DemoDatasetSpec& spec);
// Rewrites what still holds the Chinese built-in texts of the dataset and its parameters.
Result<> relocalize_dataset(Db& db, Id source, const DemoDatasetSpec& old_spec,
                            const DemoDatasetSpec& new_spec);

std::optional<Id> find_group_id_by_name(Db& db, std::string_view name);
Result<Id> insert_demo_group(Db& db, std::string_view name);
Result<> rename_group(Db& db, Id id, std::string_view name);
Result<std::int64_t> count_group_templates(Db& db, Id id);
Result<> delete_group(Db& db, Id id);

Result<std::int64_t> count_templates_with_file(Db& db, std::string_view file_name);
Result<> insert_demo_template(Db& db, const DemoTemplateSpec& spec, const std::string& file_path,
                              Id group);
struct TemplateRow {
    Id id;
    std::optional<Id> group;
};
std::optional<TemplateRow> find_template_by_file(Db& db, std::string_view file_name);
Result<std::int64_t> count_other_templates_with_file(Db& db, std::string_view file_name, Id id);
// The file and group move; name and description change only where they are the old built-in ones.
Result<> relocalize_template(Db& db, Id id, const DemoTemplateSpec& old_spec,
                             const DemoTemplateSpec& new_spec, const std::string& file_path,
                             std::optional<Id> group);

}  // namespace tbn::demo
