// The handlers of "/api/templates" for the records: list, read, change, delete, rescan and
// download (upload and replacement in template_upload.h, parameters in template_params.h).
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_templates;
SignedInHandlerFn get_template;
SignedInHandlerFn update_template;
SignedInHandlerFn delete_template;
SignedInHandlerFn rescan_template;
SignedInHandlerFn download_template;

}  // namespace tbn::api
