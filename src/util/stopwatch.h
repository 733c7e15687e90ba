// Elapsed wall time for the timing lines of the log. Not shared between threads.
#pragma once

#include <chrono>

namespace tbn {

class Stopwatch {
  public:
    long long elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

}  // namespace tbn
