// The registry of background report runs: in memory for the life of the process, behind its own
// mutex. Every operation locks for its whole duration and does no I/O under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/thread_annotations.h"

namespace tbn::api {

struct ReportTask {
    std::string task_id;
    std::string status = "pending";
    std::optional<std::string> error;
    std::optional<nlohmann::ordered_json> result;
    std::uint64_t progress = 0;
    std::int64_t owner_id = 0;  // who started the run; the lists show a user their own tasks
};

struct TaskOutcomeError {
    std::string message;
};
using TaskOutcome = std::variant<nlohmann::ordered_json, TaskOutcomeError>;

class TaskRegistry {
  public:
    void add_task(ReportTask task);
    std::optional<ReportTask> get_task(std::string_view task_id) const;
    // The newest n tasks, oldest first; `owner` limits the list to one user's tasks.
    std::vector<nlohmann::ordered_json> list_recent_tasks(
        std::size_t n, std::optional<std::int64_t> owner = std::nullopt) const;
    void mark_task_running(std::string_view task_id);
    void mark_task_finishing(std::string_view task_id);
    void finish_task(std::string_view task_id, TaskOutcome outcome);
    // Runs the task's work (without the lock) and stores its outcome; an exception the work
    // throws fails the task with its text instead of ending the thread and the process.
    void finish_task_from(std::string_view task_id, const std::function<TaskOutcome()>& work);

  private:
    template <class F>
    void update(std::string_view task_id, F&& change) EXCLUDES(mutex_);

    mutable Mutex mutex_;
    std::vector<std::pair<std::string, ReportTask>> entries_ GUARDED_BY(mutex_);
};

nlohmann::ordered_json task_to_json(const ReportTask& task);

}  // namespace tbn::api
