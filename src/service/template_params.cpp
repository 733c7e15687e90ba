#include "service/template_params.h"

#include <string>

#include "engine/param_cache.h"
#include "engine/report_generator.h"
#include "service/dataset_query.h"
#include "service/param_cache.h"
#include "service/report_datasets.h"
#include "service/report_runs.h"
#include "service/templates.h"
#include "store/datasets.h"

namespace tbn::service {
namespace {

// The marker names, then the names of the listed ids, each once.
Result<std::vector<std::string>> dataset_names(store::Db& db, std::vector<std::string> names,
                                               std::string_view dataset_ids,
                                               const store::DatasetScope& scope) {
    for (const auto id : engine::parse_dataset_ids(dataset_ids)) {
        auto dataset = store::find_scoped_dataset(db, id, scope);
        if (!dataset) return database_failure(dataset.error());
        if (*dataset) engine::push_unique_name(names, (*dataset)->name);
    }
    return names;
}

// The SQL of each dataset the lookup finds, in its order.
Result<std::vector<std::string>> dataset_queries(store::Db& db,
                                                 const std::vector<engine::Marker>& markers,
                                                 const store::TemplateRecord& record,
                                                 bool superuser, DatasetLookup lookup) {
    const store::DatasetScope scope{.owner_id = record.owner_id, .all = superuser};
    std::vector<std::string> queries;
    if (lookup == DatasetLookup::AsRun) {
        auto loaded = load_report_datasets(db, engine::referenced_dataset_names(markers),
                                           engine::parse_dataset_ids(record.dataset_ids), scope);
        if (!loaded) return std::unexpected(loaded.error());
        for (const auto& name : loaded->order) {
            queries.push_back(std::move(loaded->datasets.at(name).query_sql));
        }
        return queries;
    }
    const auto names =
        dataset_names(db, engine::referenced_dataset_names(markers), record.dataset_ids, scope);
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names) {
        auto dataset = store::find_scoped_dataset(db, name, scope);
        if (!dataset) return database_failure(dataset.error());
        if (*dataset) queries.push_back(std::move((*dataset)->query_sql));
    }
    return queries;
}

}  // namespace

DialogParams with_cached_defaults(const engine::DeclaredParams& declared, const Json& cached) {
    DialogParams params;
    params.reserve(declared.specs.size());
    for (const auto& spec : declared.specs) {
        const auto value = cached.is_object() ? cached.find(spec.name) : cached.end();
        params.push_back(
            {spec, value != cached.end() && value->is_string() ? value->get<std::string>() : ""});
    }
    return params;
}

Result<DialogParams> template_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                     const store::TemplateRecord& record, bool superuser,
                                     DatasetLookup lookup) {
    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(record);
    if (!markers) return fail(ErrorKind::Refused, markers.error().message);
    const auto cached = engine::load_cached_params(dirs, template_cache_key(record.id));
    Result<std::vector<std::string>> queries;
    {
        auto db = store::lock_db(shared);
        queries = dataset_queries(db, *markers, record, superuser, lookup);
    }
    if (!queries) return std::unexpected(queries.error());
    const std::vector<std::string_view> query_views(queries->begin(), queries->end());
    return with_cached_defaults(
        engine::declared_params(query_views, engine::marker_param_specs(*markers)), cached);
}

Result<DialogParams> owned_template_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                           const store::AuthUser& user, std::int64_t template_id) {
    // The record is read under the owner check; the file is scanned and the datasets read
    // without holding it.
    auto record = owned_template_record(shared, user, template_id);
    if (!record) return std::unexpected(record.error());
    return template_params(shared, dirs, *record, user.is_superuser, DatasetLookup::ByName);
}

Result<AppReportParams> app_report_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                          const store::AuthUser& user, std::int64_t report_id) {
    auto record = granted_report(shared, user, report_id, "Report not found");
    if (!record) return std::unexpected(record.error());
    auto params = template_params(shared, dirs, *record, user.is_superuser, DatasetLookup::AsRun);
    if (!params) return std::unexpected(params.error());
    return AppReportParams{record->app_name.empty() ? record->name : record->app_name,
                           *std::move(params)};
}

Result<DialogParams> dataset_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                    const store::AuthUser& user, std::int64_t dataset_id) {
    auto dataset = read_dataset_query(shared, user, dataset_id);
    if (!dataset) return std::unexpected(dataset.error());
    const auto cached = engine::load_cached_params(dirs, dataset_cache_key(dataset->id));
    return with_cached_defaults(engine::declared_params({dataset->query_sql}, {}), cached);
}

}  // namespace tbn::service
