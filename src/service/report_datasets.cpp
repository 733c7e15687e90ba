/*
 * Collects the dataset records and connection settings one report run needs. Both lookup loops
 * feed the same `keep` step, which fills the datasets by name, their order and the settings by
 * data source.
 */
#include "service/report_datasets.h"

#include <optional>

#include "auth/stored_connection.h"
#include "store/datasets.h"

namespace tbn::service {

Result<engine::LoadedDatasets> load_report_datasets(store::Db& db,
                                                    const std::vector<std::string>& names,
                                                    const std::vector<std::int64_t>& ids,
                                                    const engine::DatasetScope& scope) {
    engine::LoadedDatasets loaded;
    auto keep = [&](std::optional<store::DatasetRecord> found) {
        // An id that leads to a name already kept adds nothing, so `order` holds each name once. A
        // lookup that finds no dataset is skipped and is not an error.
        if (!found || loaded.datasets.contains(found->name)) return;
        const auto source = found->data_source_id;
        if (!loaded.datasources.contains(source)) {
            if (auto settings = load_connection_settings(db, source)) {
                loaded.datasources.emplace(source, *std::move(settings));
            }
        }
        loaded.order.push_back(found->name);
        // The key is copied out beforehand so that it does not depend on the record moved in the
        // same call.
        auto name = found->name;
        loaded.datasets.emplace(std::move(name), *std::move(found));
    };
    for (const auto& name : names) {
        auto found = store::find_scoped_dataset(db, name, scope);
        if (!found) return database_failure(found.error());
        keep(*std::move(found));
    }
    for (const auto id : ids) {
        auto found = store::find_scoped_dataset(db, id, scope);
        if (!found) return database_failure(found.error());
        keep(*std::move(found));
    }
    return loaded;
}

}  // namespace tbn::service
