// The peer of bench/report_run_bench.py: the same cells as its report run, read from the same
// SQLite table and written by libxlsxwriter, timed in-process (query, write and close).
// Usage: report_run_peer DB OUT REPEATS [styled] [standard]; prints one time in ms per line.
// "styled" gives the data cells the styled template's format; "standard" uses libxlsxwriter's
// standard mode instead of its constant-memory mode. On stderr, last: "memory RSS HWM", its
// resident set at the start and its peak, in KiB, from /proc/self/status.
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr int kColumns = 10;

long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

bool write_once(const char* db_path, const char* out, bool styled, bool standard) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM big", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    lxw_workbook_options options = {.constant_memory = standard ? LXW_FALSE : LXW_TRUE,
                                    .tmpdir = nullptr,
                                    .use_zip64 = LXW_FALSE};
    lxw_workbook* wb = workbook_new_opt(out, &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* body = nullptr;
    if (styled) {
        body = workbook_add_format(wb);
        format_set_italic(body);
        format_set_font_color(body, 0x1F497D);
        format_set_border(body, LXW_BORDER_THIN);
        format_set_align(body, LXW_ALIGN_RIGHT);
        format_set_num_format(body, "#,##0.00");
    }
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c),
                               ("Column " + std::to_string(c)).c_str(), nullptr);
    lxw_row_t r = 1;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < kColumns; ++c) {
            auto col = static_cast<lxw_col_t>(c);
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                worksheet_write_string(
                    ws, r, col, reinterpret_cast<const char*>(sqlite3_column_text(st, c)), body);
            else
                worksheet_write_number(ws, r, col, sqlite3_column_double(st, c), body);
        }
        ++r;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return workbook_close(wb) == LXW_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DB OUT REPEATS [styled] [standard]\n", argv[0]);
        return 2;
    }
    bool styled = false, standard = false;
    for (int i = 4; i < argc; ++i) {
        styled = styled || std::string_view(argv[i]) == "styled";
        standard = standard || std::string_view(argv[i]) == "standard";
    }
    const long start_kib = status_kib("VmRSS");
    int repeats = std::atoi(argv[3]);
    for (int i = 0; i < repeats; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!write_once(argv[1], argv[2], styled, standard)) return 1;
        std::printf("%.3f\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "memory %ld %ld\n", start_kib, status_kib("VmHWM"));
    return 0;
}
