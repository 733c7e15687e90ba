// What the report run routes share around the run service: reading a run request, and the
// background run's thread body with its progress in the task registry. Stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "api/handler.h"
#include "service/run_service.h"

namespace tbn::api {

struct RunReportRequest {
    std::int64_t template_id = 0;
    Json params = Json::object();
};
// The body's `template_id` (0 without one) and `param_values` (`param_values_from_json`).
RunReportRequest read_run_request(const Json& body);

// The background run (`service::run_prepared_alone`): progress in the registry, the outcome
// stored there.
void run_report_task(std::string task_id, service::PreparedRun run, std::filesystem::path config_db,
                     std::shared_ptr<AppState> state);

}  // namespace tbn::api
