// Custom icons of the data directory: the SVG list for the picker and the upload.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_icons;
SignedInHandlerFn upload_icon;

}  // namespace tbn::api
