// Creating, renaming, reordering and deleting report groups.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn create_report_group;
SignedInHandlerFn reorder_report_groups;
SignedInHandlerFn update_report_group;
SignedInHandlerFn delete_report_group;

}  // namespace tbn::api
