/*
 * Keeps report tasks in the order they were added and moves them from pending through running to
 * completed or failed. The changes after `add_task` go through `update`, which finds the task and
 * alters it under the mutex. Readers get copies, so a task may move on while its copy is being
 * turned into JSON.
 */
#include "api/task_registry.h"

#include <algorithm>
#include <exception>

#include "util/json.h"

namespace tbn::api {

Json task_to_json(const ReportTask& task) {
    Json out;
    out["task_id"] = task.task_id;
    out["status"] = task.status;
    out["progress"] = task.progress;
    out["result"] = task.result ? *task.result : Json(nullptr);
    out["error"] = task.error ? Json(*task.error) : Json(nullptr);
    return out;
}

void TaskRegistry::add_task(ReportTask task) {
    MutexLock lock(mutex_);
    // The id is copied out first, because the next line moves the task it sits in.
    std::string id = task.task_id;
    entries_.emplace_back(std::move(id), std::move(task));
}

std::optional<ReportTask> TaskRegistry::get_task(std::string_view task_id) const {
    MutexLock lock(mutex_);
    for (const auto& [id, task] : entries_)
        if (id == task_id) return task;
    return std::nullopt;
}

std::vector<Json> TaskRegistry::list_recent_tasks(std::size_t n,
                                                  std::optional<std::int64_t> owner) const {
    // Copies are taken under the lock and turned into JSON after it, which keeps the locked part
    // short.
    std::vector<ReportTask> picked;
    {
        MutexLock lock(mutex_);
        for (auto it = entries_.rbegin(); it != entries_.rend() && picked.size() < n; ++it)
            if (!owner || it->second.owner_id == *owner) picked.push_back(it->second);
    }
    std::vector<Json> out;
    out.reserve(picked.size());
    // The walk above went newest first, so this one turns it round: of A, B, C, D with n = 2, it
    // picks D, C and returns C, D.
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) out.push_back(task_to_json(*it));
    return out;
}

template <class F>
void TaskRegistry::update(std::string_view task_id, F&& change) {
    MutexLock lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& entry) { return entry.first == task_id; });
    // An unknown id is ignored without a word to the caller.
    if (it != entries_.end()) change(it->second);
}

void TaskRegistry::mark_task_running(std::string_view task_id) {
    update(task_id, [](ReportTask& t) {
        t.status = "running";
        t.progress = 10;
    });
}

void TaskRegistry::mark_task_finishing(std::string_view task_id) {
    update(task_id, [](ReportTask& t) { t.progress = 90; });
}

void TaskRegistry::finish_task(std::string_view task_id, TaskOutcome outcome) {
    update(task_id, [&](ReportTask& t) {
        if (auto* value = std::get_if<Json>(&outcome)) {
            t.status = "completed";
            t.progress = 100;
            t.result = std::move(*value);
        } else {
            // Progress stays where the run stopped, so a failed task may show 10 or 90.
            t.status = "failed";
            t.error = std::get<TaskOutcomeError>(outcome).message;
        }
    });
}

void TaskRegistry::finish_task_from(std::string_view task_id,
                                    const std::function<TaskOutcome()>& work) {
    // This first value stands when something other than a `std::exception` is thrown.
    TaskOutcome outcome = TaskOutcomeError{"Unexpected error"};
    try {
        outcome = work();
    } catch (const std::exception& e) {
        outcome = TaskOutcomeError{std::string("Unexpected error: ") + e.what()};
    } catch (...) {
    }
    finish_task(task_id, std::move(outcome));
}

}  // namespace tbn::api
