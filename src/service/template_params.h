// The parameters a run dialog asks for, with the last values used as defaults: a template's (its
// datasets' SQL parameters, then those its markers' "|name|" references use) and a dataset's.
// Thread-safe; takes the database lock itself, never while the template file is scanned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/declared_params.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "store/run_records.h"
#include "store/users.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// One parameter of a dialog: its declaration and the value last used ("" without a text one).
struct DialogParam {
    engine::ParamSpec spec;
    std::string default_value;
};
using DialogParams = std::vector<DialogParam>;

// The declared parameters in their order, each with its text value of `cached` as default.
DialogParams with_cached_defaults(const engine::DeclaredParams& declared, const Json& cached);

// The template's datasets are found as its run finds them, among the owner's (and the shared)
// ones, or all of them for a superuser, so that a dialog asks for what the run checks. The
// defaults come from the parameter cache in `dirs`. Refused with the scanner's message when the
// template file cannot be read.
Result<DialogParams> template_params(store::SharedDb& db, const store::DataDirs& dirs,
                                     const store::TemplateRecord& record, bool superuser);

// The browser's dialog of a template the user owns (`owned_template_record`).
Result<DialogParams> owned_template_params(store::SharedDb& db, const store::DataDirs& dirs,
                                           const store::AuthUser& user, std::int64_t template_id);

// The app's dialog of a granted report ("Report not found" when missing), its datasets found as
// the run finds them, with the name the app shows.
struct AppReportParams {
    std::string report_name;
    DialogParams params;
};
Result<AppReportParams> app_report_params(store::SharedDb& db, const store::DataDirs& dirs,
                                          const store::AuthUser& user, std::int64_t report_id);

// The parameters of a dataset's SQL with the dataset's cached values; not found as
// `read_dataset_query` tells it.
Result<DialogParams> dataset_params(store::SharedDb& db, const store::DataDirs& dirs,
                                    const store::AuthUser& user, std::int64_t dataset_id);

}  // namespace tbn::service
