/*
 * Counts the templates that use a dataset, in two phases. `add_marker_names` scans template files
 * and gathers the names in their markers; `count_templates_using` then compares listed ids and
 * looks those names up in the configuration database. The map of names links the phases, so slow
 * file reading can happen before the lock is taken.
 */
#include "service/dataset_references.h"

#include <algorithm>

#include "engine/report_generator.h"
#include "service/report_datasets.h"
#include "util/check.h"

namespace tbn::service {
namespace {

bool lists_id(const store::TemplateDatasetUse& use, std::int64_t dataset_id) {
    const auto ids = engine::parse_dataset_ids(use.dataset_ids);
    return std::find(ids.begin(), ids.end(), dataset_id) != ids.end();
}

Result<bool> resolves_to(store::Db& db, const std::vector<std::string>& names,
                         std::int64_t owner_id, std::int64_t dataset_id) {
    if (names.empty()) return false;
    // A name is looked up once within the owner's scope and once across all, as it may lead to
    // different datasets; a hit in either is enough.
    for (const bool all : {false, true}) {
        const auto loaded = load_report_datasets(
            db, names, {}, engine::DatasetScope{.owner_id = owner_id, .all = all});
        if (!loaded) return std::unexpected(loaded.error());
        for (const auto& [name, dataset] : loaded->datasets) {
            if (dataset.id == dataset_id) return true;
        }
    }
    return false;
}

}  // namespace

void add_marker_names(TemplateMarkerNames& names,
                      const std::vector<store::TemplateDatasetUse>& uses) {
    for (const auto& use : uses) {
        auto key = std::make_pair(use.id, use.file_path);
        // The path is part of the key, so a template whose file path has changed is scanned anew.
        if (names.contains(key)) continue;
        auto markers = engine::scan_markers_of_kind(use.kind, use.file_path);
        // A failed scan is stored as an empty list, which keeps the entry present and the file
        // from being tried again.
        names.emplace(std::move(key), markers ? engine::referenced_dataset_names(*markers)
                                              : std::vector<std::string>());
    }
}

Result<std::int64_t> count_templates_using(store::Db& db, std::int64_t dataset_id,
                                           const std::vector<store::TemplateDatasetUse>& uses,
                                           const TemplateMarkerNames& names) {
    std::int64_t count = 0;
    for (const auto& use : uses) {
        const auto found = names.find(std::make_pair(use.id, use.file_path));
        TBN_DCHECK(found != names.end());
        // The listed ids need no lookup, so they go first; `continue` keeps a template that also
        // names the dataset from counting twice.
        if (lists_id(use, dataset_id)) {
            ++count;
            continue;
        }
        if (found == names.end()) continue;
        const auto named = resolves_to(db, found->second, use.owner_id, dataset_id);
        if (!named) return std::unexpected(named.error());
        if (*named) ++count;
    }
    return count;
}

}  // namespace tbn::service
