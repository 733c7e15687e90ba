/*
 * Builds the list of parameters a dialog asks for, each with the value cached from before as its
 * default. For a template, the names come from the markers in its file and from the queries of the
 * datasets it refers to; for a single dataset, from its query alone. The owned and the granted
 * route differ in how they check access and then share `template_params`. `with_cached_defaults`
 * joins the declared parameters with the cache at the end of each path.
 */
#include "service/template_params.h"

#include <string>

#include "engine/param_cache.h"
#include "engine/report_generator.h"
#include "service/dataset_query.h"
#include "service/param_cache.h"
#include "service/report_datasets.h"
#include "service/report_runs.h"
#include "service/templates.h"

namespace tbn::service {

// The declared parameters decide the list and its order; cached names that are no longer declared
// drop out. With {"year": "2024", "n": 5} cached, `year` gets "2024", while `n` gets "" because
// its value is not a string. A cache that is no object sets `value` to the end iterator, so every
// default is "".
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
                                     const store::TemplateRecord& record, bool superuser) {
    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(record);
    if (!markers) return fail(ErrorKind::Refused, markers.error().message);
    const auto cached = engine::load_cached_params(dirs, template_cache_key(record.id));
    // Declared outside the block so that the datasets outlive the lock, which is released before
    // the parameters are worked out.
    Result<engine::LoadedDatasets> loaded;
    {
        auto db = store::lock_db(shared);
        // The owner passed on is the template's and not the caller's, since a granted report may
        // be opened by a user who does not own it. Only the `all` flag depends on the caller.
        loaded = load_report_datasets(db, engine::referenced_dataset_names(*markers),
                                      engine::parse_dataset_ids(record.dataset_ids),
                                      {.owner_id = record.owner_id, .all = superuser});
    }
    if (!loaded) return std::unexpected(loaded.error());
    return with_cached_defaults(engine::declared_params(engine::dataset_queries(*loaded),
                                                        engine::marker_param_specs(*markers)),
                                cached);
}

Result<DialogParams> owned_template_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                           const store::AuthUser& user, std::int64_t template_id) {
    // The record is read under the owner check; the file is scanned and the datasets read
    // without holding it.
    auto record = owned_template_record(shared, user, template_id);
    if (!record) return std::unexpected(record.error());
    return template_params(shared, dirs, *record, user.is_superuser);
}

Result<AppReportParams> app_report_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                          const store::AuthUser& user, std::int64_t report_id) {
    // Access comes from the grants here, not from ownership, and is settled before the file is
    // scanned or the cache read.
    auto record = granted_report(shared, user, report_id, "Report not found");
    if (!record) return std::unexpected(record.error());
    auto params = template_params(shared, dirs, *record, user.is_superuser);
    if (!params) return std::unexpected(params.error());
    return AppReportParams{record->app_name.empty() ? record->name : record->app_name,
                           *std::move(params)};
}

Result<DialogParams> dataset_params(store::SharedDb& shared, const store::DataDirs& dirs,
                                    const store::AuthUser& user, std::int64_t dataset_id) {
    auto dataset = read_dataset_query(shared, user, dataset_id);
    if (!dataset) return std::unexpected(dataset.error());
    // The key is built from the dataset's id by its own function, separate from the one for
    // templates. There is no template file here, hence the empty list of marker parameters below.
    const auto cached = engine::load_cached_params(dirs, dataset_cache_key(dataset->id));
    return with_cached_defaults(engine::declared_params({dataset->query_sql}, {}), cached);
}

}  // namespace tbn::service
