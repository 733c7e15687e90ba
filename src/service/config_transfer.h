// Configuration transfer as the routes reach it: packages and JSON documents, exported,
// previewed and imported, entry names that are not UTF-8 read as GBK; and the length check of a
// record a form sends, the one an import applies. Stateless; the locking is the transfer's own.
#pragma once

#include <span>
#include <string_view>

#include "store/data_dirs.h"
#include "store/db.h"
#include "transfer/config_json.h"
#include "transfer/config_package.h"
#include "transfer/transfer_limits.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

using transfer::ImportReport;
using transfer::ImportStats;
using transfer::LeftOutDataset;
using transfer::PackageExport;
using transfer::PackagePreview;
using transfer::PackageSelection;
using transfer::TransferUser;

using transfer::check_member_lengths;
using transfer::export_config_json;
using transfer::export_package;
using transfer::import_config_json;
using transfer::import_message;
using transfer::parse_config_document;

Result<ImportReport> import_package(store::SharedDb& db, std::string_view bytes, bool overwrite,
                                    const TransferUser& user, const store::DataDirs& dirs);
Result<PackagePreview> inspect_package(store::SharedDb& db, std::string_view bytes,
                                       const TransferUser& user, const store::DataDirs& dirs);

}  // namespace tbn::service
