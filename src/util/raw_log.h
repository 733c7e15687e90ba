// The error-stream lines that must read exactly as written, whatever the logging level: the
// detail of a 500 answer and the engines' diagnostic traces. Thread-safe.
#pragma once

#include <spdlog/logger.h>

namespace tbn {

// A logger that writes each message alone on its line, flushed, with no prefix.
spdlog::logger& raw_error_log();

}  // namespace tbn
