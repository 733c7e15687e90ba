// The app's flat report list and the download of generated report files.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_list_reports;
SignedInHandlerFn app_download_report;

}  // namespace tbn::api
