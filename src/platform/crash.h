// The crash hook and the start-up failure report. A crash is an exception that escapes a handler
// or a thread, std::terminate, or a fatal signal; each writes the crash report next to the
// executable. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tbn::platform {

// Installs the handlers for std::terminate and the fatal signals. Call first in main.
void install_crash_hook();
// From now on a crash neither waits for Enter nor ends the server (set once, at the bind).
void mark_listening();
// Writes the crash report and the console note; during start-up waits for Enter. Returns.
void report_crash(std::string_view description);
// Prints, writes the failure report with its common causes, waits for Enter, exits with 1.
[[noreturn]] void report_startup_failure(std::string_view message);
// Reads one line from standard input; end of input ends the wait.
void wait_for_enter();
// The local time as "%Y-%m-%d %H:%M:%S".
std::string local_time_text();

}  // namespace tbn::platform
