/*
 * Reports fatal failures on the console and in a text file beside the executable, then ends the
 * process. The terminate handler and the signal handler each build a description and pass it to
 * the same reporting function; that function returns, so the handlers choose the exit code
 * themselves. A start-up failure takes its own route and exits with 1. One atomic flag, set once
 * the server listens, switches off the wait for Enter and changes the exit code after a signal.
 */
#include "platform/crash.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>

#include "platform/paths.h"

namespace tbn::platform {

namespace {

constexpr const char* kReportFile = "startup_error_report.txt";
std::atomic<bool> g_listening{false};

bool write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the check flushes the buffer, so a full disk still shows in the stream state;
    // a failed open ends as false too.
    out.close();
    return static_cast<bool>(out);
}

void write_crash_report(std::string_view description) {
    std::string text = fmt::format("Time: {}\nCrash: {}\n", local_time_text(), description);
    if (auto dir = executable_dir()) write_file(*dir / kReportFile, text);
    std::cerr << "\nAn internal error occurred. See above or \"" << kReportFile
              << "\" in this folder." << std::endl;
}

[[noreturn]] void on_terminate() {
    std::string description = "terminate called";
    // Null when terminate was called with no exception in flight, and the first description then
    // stands. Otherwise rethrowing gives access to the type and its message.
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            description = fmt::format("uncaught exception: {}", e.what());
        } catch (...) {
            description = "uncaught exception of unknown type";
        }
    }
    report_crash(description);
    // Leaves without destructors or exit handlers, and without the SIGABRT of a default terminate,
    // which the signal handler would report a second time.
    std::_Exit(101);
}

void on_fatal_signal(int signal) {
    // Only async-signal-safe work is sound here; a crash report is worth the small risk.
    std::string description = fmt::format("fatal signal {} ({})", signal, strsignal(signal));
    report_crash(description);
    // Once listening, the code follows the shell convention: SIGSEGV, 11 on Linux, gives 139.
    // During start-up it is 101, as after a terminate.
    std::_Exit(g_listening ? 128 + signal : 101);
}

}  // namespace

std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

void install_crash_hook() {
    std::set_terminate(on_terminate);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, on_fatal_signal);
}

void mark_listening() {
    g_listening = true;
}

void report_crash(std::string_view description) {
    std::cerr << "crash: " << description << std::endl;
    write_crash_report(description);
    if (!g_listening) {
        std::cerr << "Press Enter to close this window…" << std::endl;
        wait_for_enter();
    }
}

void wait_for_enter() {
    std::string line;
    std::getline(std::cin, line);
}

[[noreturn]] void report_startup_failure(std::string_view message) {
    std::cerr << "\nStartup failed: " << message << std::endl;
    std::string text = fmt::format(
        "Time: {}\nError: {}\n\nCommon causes:\n"
        "  1. Port already in use (use another port: TabulonWeb --port 18080)\n"
        "  2. No write permission in the program folder (move the program to Desktop/Documents, "
        "or run it from CMD)\n"
        "  3. Operating system too old (Windows 10 / Server 2016 or newer is required)\n"
        "  4. Blocked by antivirus software (add this program to the allowlist)\n",
        local_time_text(), message);
    if (auto dir = executable_dir()) {
        auto path = *dir / kReportFile;
        // A folder that refuses the report, such as a read-only one, sends the same text to the
        // temp directory instead.
        if (write_file(path, text))
            std::cerr << "Error details written to: " << path.string() << std::endl;
        else
            write_file(temp_dir() / "tbn_startup_error.txt", text);
    }
    std::cerr << "Press Enter to close this window…" << std::endl;
    wait_for_enter();
    std::exit(1);
}

}  // namespace tbn::platform
