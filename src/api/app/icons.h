// Custom icons of the data directory: the SVG list for the picker and the upload.
// Handlers run on any worker; they read and write files only, never the database.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_icons;
SignedInHandlerFn upload_icon;

}  // namespace tbn::api
