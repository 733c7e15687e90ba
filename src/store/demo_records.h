// The configuration rows of the demo: its data source, its datasets with their year or department
// parameter, its report group and templates, as seeded and as the edition switch rewrites them
// (a column takes the new text only while it holds the old built-in one). Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"

namespace tbn::store {

// ---- data source ----------------------------------------------------------------------------

// The first data source of that name; none when there is none or the lookup fails.
Result<std::optional<std::int64_t>> find_source_named(Db& db, std::string_view name);
Result<std::int64_t> count_sources_named(Db& db, std::string_view name);
// A SQLite data source of the first user; the new row's id.
Result<std::int64_t> insert_demo_source(Db& db, std::string_view name, std::string_view file_path,
                                        std::string_view description);
// The name changes; the description only while it is `old_description`.
Result<> rename_demo_source(Db& db, std::int64_t id, std::string_view name,
                            std::string_view description, std::string_view old_description);

struct SourcePath {
    std::int64_t id = 0;
    std::string file_path;  // "" when stored NULL
};
// The SQLite data source of that name with the lowest id.
Result<std::optional<SourcePath>> find_sqlite_source_named(Db& db, std::string_view name);
Result<> set_source_file_path(Db& db, std::int64_t id, std::string_view file_path);

// ---- datasets -------------------------------------------------------------------------------

struct DemoDataset {
    std::string_view name, query_sql, return_type, description;
    bool needs_year = false, needs_department = false;
};

// The texts of the year and department parameters in one edition.
struct DemoParamTexts {
    std::string_view year_display, year_default, year_placeholder;
    std::string_view department_display, department_default, department_options;
};

Result<std::int64_t> count_source_datasets_named(Db& db, std::int64_t source,
                                                 std::string_view name);
// The dataset of the first user, with the parameters it needs.
Result<> insert_demo_dataset(Db& db, std::int64_t source, const DemoDataset& dataset,
                             const DemoParamTexts& texts);
// The source's dataset named `new_set.name`: its query, description and parameter texts.
Result<> relocalize_demo_dataset(Db& db, std::int64_t source, const DemoDataset& old_set,
                                 const DemoDataset& new_set, const DemoParamTexts& old_texts,
                                 const DemoParamTexts& new_texts);

// ---- report group ---------------------------------------------------------------------------

Result<std::optional<std::int64_t>> find_group_named(Db& db, std::string_view name);
// Sorted after the groups users make; the new row's id.
Result<std::int64_t> insert_demo_group(Db& db, std::string_view name);
Result<> rename_demo_group(Db& db, std::int64_t id, std::string_view name);
Result<std::int64_t> count_group_templates(Db& db, std::int64_t id);
Result<> delete_demo_group(Db& db, std::int64_t id);

// ---- templates ------------------------------------------------------------------------------

struct DemoTemplate {
    std::string_view name, file_name, description;
};

Result<std::int64_t> count_templates_with_file(Db& db, std::string_view file_name);
// The template of the first user, without datasets, with its scanned markers.
Result<> insert_demo_template(Db& db, const DemoTemplate& demo, std::string_view file_path,
                              std::int64_t group, std::string_view markers_json);

struct TemplateInGroup {
    std::int64_t id = 0;
    std::optional<std::int64_t> group;  // none when stored NULL
};
// The template of that file name with the lowest id.
Result<std::optional<TemplateInGroup>> find_template_with_file(Db& db, std::string_view file_name);
Result<std::int64_t> count_other_templates_with_file(Db& db, std::string_view file_name,
                                                     std::int64_t id);
// The file, its path and the group change; name and description only where they are the old ones.
Result<> relocalize_demo_template(Db& db, std::int64_t id, const DemoTemplate& old_template,
                                  const DemoTemplate& new_template, std::string_view file_path,
                                  std::optional<std::int64_t> group);

}  // namespace tbn::store
