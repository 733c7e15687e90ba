// The handlers of "/api/datasets": dataset records, parameters, previews and resolved SQL.
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_datasets;
SignedInHandlerFn create_dataset;
SignedInHandlerFn get_dataset;
SignedInHandlerFn update_dataset;
SignedInHandlerFn delete_dataset;
SignedInHandlerFn get_dataset_params;
// POST "/{ds_id}/preview": runs the query on its own thread (dataset_preview.cpp).
SignedInHandlerFn preview_dataset;
SignedInHandlerFn preview_dataset_sql;

}  // namespace tbn::api
