// Template files coming in: upload of a new template and replacement of a template's file. The
// file is written and scanned without the configuration-database lock. Thread-safe.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn upload_template;
SignedInHandlerFn replace_template_file;

}  // namespace tbn::api
