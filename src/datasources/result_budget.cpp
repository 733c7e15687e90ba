/*
 * Counts the bytes of a growing result against a fixed limit and words the error once it is
 * passed.
 */
#include "datasources/result_budget.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "util/dataframe.h"

namespace tbn {

bool ResultBudget::add_row(std::size_t cells) {
    // A row's vector and its cells; a cell's own text or bytes are added as it is copied.
    if (cells > bytes_ / sizeof(Value)) {
        spent_ = true;
        return false;
    }
    // The check above keeps this product from wrapping, however large `cells` is.
    return add(sizeof(Row) + cells * sizeof(Value));
}

bool ResultBudget::add(std::size_t bytes) {
    // used_ never passes bytes_, so the subtraction cannot wrap. With 100 bytes and 90 used, 10
    // more fit, while 11 spend the budget for good.
    if (spent_ || bytes > bytes_ - used_) {
        spent_ = true;
        return false;
    }
    used_ += bytes;
    return true;
}

Error ResultBudget::exceeded() const {
    // 104857600 bytes read as "100 MB"; 1500000 is no whole number of megabytes and reads as
    // "1500000 bytes".
    const auto amount = bytes_ % kMegabyte == 0 ? fmt::format("{} MB", bytes_ / kMegabyte)
                                                : fmt::format("{} bytes", bytes_);
    return Error{ErrorKind::TooLarge,
                 fmt::format("the result holds more than {}, the most one query result may hold "
                             "(setting {})",
                             amount, kResultBudgetSetting)};
}

std::string dataset_query_failure(std::string_view dataset, std::string_view error) {
    return fmt::format("Query of dataset {} failed: {}", dataset, error);
}

Error named_over_budget(std::string_view road, std::string_view dataset, const Error& error) {
    auto text = dataset_query_failure(dataset, error.message);
    spdlog::warn("{}: {}", road, text);
    return Error{ErrorKind::TooLarge, std::move(text)};
}

}  // namespace tbn
