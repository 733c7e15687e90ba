// The byte budget of one query result. A connector counts the rows it copies out of a database
// as they arrive, each before its texts and bytes are copied, and the query fails once they
// would hold more than the budget: no result grows past it, whatever the statement asks for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

// The setting that gives the budget in MB (of 2^20 bytes), and its default.
inline constexpr std::string_view kResultBudgetSetting = "query_result_max_mb";
inline constexpr std::size_t kMegabyte = std::size_t{1} << 20;
inline constexpr std::size_t kDefaultResultMegabytes = 100;

class ResultBudget {
  public:
    explicit ResultBudget(std::size_t bytes) : bytes_(bytes) {}

    // Count a new row of `cells` cells, then the text or bytes of each cell before it is copied.
    // False once the result would hold more than the budget; it stays spent from then on.
    [[nodiscard]] bool add_row(std::size_t cells);
    [[nodiscard]] bool add(std::size_t bytes);

    std::size_t bytes() const { return bytes_; }
    // `ErrorKind::TooLarge`: "the result holds more than {budget}, the most one query result may
    // hold (setting query_result_max_mb)".
    Error exceeded() const;

  private:
    std::size_t bytes_;
    std::size_t used_ = 0;
    bool spent_ = false;
};

// How every road that runs a dataset tells a failure of its query: "Query of dataset {name}
// failed: {error}".
std::string dataset_query_failure(std::string_view dataset, std::string_view error);
// A result past its budget on a road that runs one dataset (`road`: "data preview", ...): the
// dataset named as above, `ErrorKind::TooLarge`, and the same text in the server log.
Error named_over_budget(std::string_view road, std::string_view dataset, const Error& error);

}  // namespace tbn
