/*
 * Hands the transfer module `decode_whole_gbk` for both the preview and the import of a package,
 * so that the two read its entry names alike; all other arguments pass through unchanged.
 */
#include "service/config_transfer.h"

#include "util/text_decode.h"

namespace tbn::service {

Result<ImportReport> import_package(store::SharedDb& db, std::string_view bytes, bool overwrite,
                                    const TransferUser& user, const store::DataDirs& dirs) {
    return transfer::import_package(db, bytes, overwrite, user, decode_whole_gbk, dirs);
}

Result<PackagePreview> inspect_package(store::SharedDb& db, std::string_view bytes,
                                       const TransferUser& user, const store::DataDirs& dirs) {
    return transfer::inspect_package(db, bytes, user, decode_whole_gbk, dirs);
}

}  // namespace tbn::service
