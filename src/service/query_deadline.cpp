#include "service/query_deadline.h"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <thread>

#include "datasources/query_stop.h"
#include "service/dataset_preview.h"

namespace tbn::service {
namespace {

// Each preview holds a thread and, for an SQLite file, heap of this process until its query
// has really ended, stopped or not.
constexpr std::size_t kMostRunningPreviews = 8;

RunningLimit& running_previews() {
    static RunningLimit limit(kMostRunningPreviews);
    return limit;
}

}  // namespace

RunningLimit::Slot::~Slot() {
    if (!limit_) return;
    MutexLock lock(limit_->mutex_);
    --limit_->held_;
}

std::optional<RunningLimit::Slot> RunningLimit::take() {
    MutexLock lock(mutex_);
    if (held_ >= most_) return std::nullopt;
    ++held_;
    return Slot(this);
}

Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql,
                                         std::int64_t timeout_seconds, ResultBounds bounds) {
    auto slot = running_previews().take();
    if (!slot) {
        return fail(fmt::format(
            "{} data previews are running already, the most the server runs at once; try again "
            "when one has finished",
            running_previews().most()));
    }
    auto sender = std::make_shared<std::promise<Result<DataFrame>>>();
    auto receiver = sender->get_future();
    auto stop = std::make_shared<QueryStop>();
    try {
        std::thread([sender, stop, slot = std::move(*slot), source = std::move(source),
                     sql = std::move(sql), bounds] {
            try {
                sender->set_value(run_query(source, sql, bounds, stop.get()));
            } catch (...) {
                // Nothing is sent; the waiting request answers with the time-out text.
            }
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("The query thread could not be started: ") + e.what());
    }
    if (receiver.wait_for(std::chrono::seconds(timeout_seconds)) == std::future_status::ready) {
        try {
            return receiver.get();
        } catch (const std::future_error&) {
            // The thread ended without a result.
        }
    }
    // The statement is stopped, not left to run: an SQLite one runs inside this process.
    stop->stop();
    return fail(query_timeout_text(timeout_seconds));
}

}  // namespace tbn::service
