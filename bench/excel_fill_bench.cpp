// Fills a template with N rows x 10 columns from SQLite and writes the same cells with
// libxlsxwriter (constant-memory mode) in the same run. Prints the time ratio, the scaling from
// 1000 to 10000 rows and the peak memory of each side. Each measurement runs in a child process
// so that peaks do not mix.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/unit/template_road.h"
#include "datasources/data_source.h"

namespace fs = std::filesystem;
using namespace tbn;

namespace {

// Must match the columns of the data table: the writer indexes each row up to this number.
constexpr int kColumns = 10;
constexpr int kRepeats = 5;

fs::path make_database(const fs::path& dir, int rows) {
    auto path = dir / ("data_" + std::to_string(rows) + ".db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The transaction opened here stays open until the COMMIT below, so thousands of inserts cost
    // one commit.
    sqlite3_exec(db,
                 "CREATE TABLE data(name TEXT, qty INTEGER, price REAL, city TEXT, code TEXT,"
                 " a REAL, b INTEGER, c TEXT, d REAL, e TEXT); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
        // Rows 0, 3, 6 and so on get "Beijing" and the other two thirds "Shanghai", so the column
        // repeats two values, while name, code and e differ in each row.
        std::string name = "item " + std::to_string(i), city = i % 3 ? "Shanghai" : "Beijing";
        std::string code = "C" + std::to_string(100000 + i),
                    note = "note " + std::to_string(i % 97);
        std::string e = "e" + std::to_string(i);
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so the
        // binding does not depend on the lifetime of the loop's strings.
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, i);
        sqlite3_bind_double(st, 3, i * 1.25);
        sqlite3_bind_text(st, 4, city.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 6, i / 7.0);
        sqlite3_bind_int(st, 7, i * 3);
        sqlite3_bind_text(st, 8, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 9, i * 0.5);
        sqlite3_bind_text(st, 10, e.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before it can be bound again. Old
        // bindings survive a reset, but all ten are overwritten in each pass.
        sqlite3_reset(st);
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Both sides run this query. The explicit order makes them write the rows in insertion order, so
// the two workbooks can be compared.
const char* kQuery = "SELECT * FROM data ORDER BY rowid";

// The engine: template in, filled workbook written to a file.
bool fill_with_engine(const fs::path& db, const fs::path& out) {
    engine::RenderContext context;
    ConnectionSettings settings;
    settings.db_type = "sqlite";
    settings.file_path = db.string();
    // The dataset refers to this entry by its key, through data_source_id = 1.
    context.datasources[1] = settings;
    engine::ReportDataset dataset;
    dataset.id = 1;
    dataset.data_source_id = 1;
    dataset.name = "data";
    dataset.query_sql = kQuery;
    context.datasets["data"] = dataset;
    auto bytes = engine::render_template_file(
        TemplateKind::Excel, std::string(TBN_FIXTURES) + "/xlsx/bench_template.xlsx", context);
    // Returning false makes the measuring child exit without sending a time, so the message on
    // standard error is the only explanation.
    if (!bytes) {
        std::fprintf(stderr, "fill failed: %s\n", bytes.error().message.c_str());
        return false;
    }
    // The finished workbook is held in memory as one string before it is written, so it counts
    // towards this side's peak.
    std::ofstream(out, std::ios::binary)
        .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    return true;
}

// The same cells written by libxlsxwriter, from the same query.
bool write_with_xlsxwriter(const fs::path& db, const fs::path& out) {
    ConnectionSettings settings;
    settings.db_type = "sqlite";
    settings.file_path = db.string();
    // The query is part of the measured job, as it is for the engine. The whole frame is loaded
    // before the first cell is written, so the peak includes it even in constant-memory mode.
    auto frame = run_query(*build_data_source("sqlite", settings, {}), kQuery);
    if (!frame) return false;
    // In constant-memory mode libxlsxwriter flushes a row once a later one is started, so cells
    // must be written from top to bottom, as the code below does.
    lxw_workbook_options options = {
        .constant_memory = LXW_TRUE, .tmpdir = nullptr, .use_zip64 = LXW_FALSE};
    lxw_workbook* wb = workbook_new_opt(out.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_font_size(title, 14);
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bg_color(head, 0x305496);
    format_set_border(head, LXW_BORDER_THIN);
    lxw_format* body = workbook_add_format(wb);
    format_set_border(body, LXW_BORDER_THIN);
    worksheet_set_column(ws, 0, kColumns - 1, 14, nullptr);
    worksheet_merge_range(ws, 0, 0, 0, kColumns - 1, "Benchmark report", title);
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(ws, 1, c, ("Column " + std::to_string(c + 1)).c_str(), head);
    // Rows count from 0 here but from 1 in formulas. Title and headings occupy 0 and 1, so data
    // starts at index 2, which is B3 and C3 in the sums.
    lxw_row_t r = 2;
    for (const auto& row : frame->rows) {
        for (int c = 0; c < kColumns; ++c) {
            const Value& v = row[static_cast<std::size_t>(c)];
            if (v.kind() == ValueKind::Int)
                worksheet_write_number(ws, r, c, static_cast<double>(v.as_int()), body);
            else if (v.kind() == ValueKind::Float)
                worksheet_write_number(ws, r, c, v.as_float(), body);
            else
                worksheet_write_string(ws, r, c, value_to_text(v).c_str(), body);
        }
        ++r;
    }
    // Leaves one blank row before the totals. With 1000 rows the data ends at sheet row 1002, r
    // becomes 1003 here, and the total lands in sheet row 1004.
    ++r;
    worksheet_write_string(ws, r, 0, "Total", nullptr);
    // As a sheet row number this is the blank row just above the total: 1003 in the same example.
    // SUM and AVERAGE ignore the empty cell, and the total does not include itself.
    std::string last = std::to_string(r);
    worksheet_write_formula(ws, r, 1, ("=SUM(B3:B" + last + ")").c_str(), nullptr);
    worksheet_write_formula(ws, r, 2, ("=SUM(C3:C" + last + ")").c_str(), nullptr);
    lxw_worksheet* summary = workbook_add_worksheet(wb, "Summary");
    // r + 1 is the sheet row of the total itself, so this cell shows the sum of column B.
    worksheet_write_formula(summary, 0, 0, ("=Data!B" + std::to_string(r + 1)).c_str(), nullptr);
    worksheet_write_formula(summary, 1, 0, ("=AVERAGE(Data!C3:C" + last + ")").c_str(), nullptr);
    // Closing is what assembles the file and frees the workbook, so its result decides whether the
    // job succeeded.
    return workbook_close(wb) == LXW_NO_ERROR;
}

struct Measure {
    double seconds = 0;  // best of kRepeats
    long peak_kb = 0;    // peak resident size of the child
};

// Runs the job kRepeats times in a fresh child process and reports its best time and peak.
template <class Job>
Measure measure(Job job) {
    // The child sends its best time through this pipe as one raw double. Peak memory does not
    // travel this way; the kernel reports it when the child is reaped.
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double best = 1e9;
        for (int i = 0; i < kRepeats; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            // _exit skips the inherited exit handlers and stdio buffers. A plain exit could print
            // the parent's pending output a second time.
            if (!job()) _exit(1);
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        if (write(fds[1], &best, sizeof best) != sizeof best) _exit(1);
        _exit(0);
    }
    // The parent must drop its own write end, or the read below would wait for ever if the child
    // ended without writing.
    close(fds[1]);
    Measure m;
    // A failed job closes the pipe with nothing sent, the read comes back short, and -1 marks the
    // time as missing.
    if (read(fds[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) m.seconds = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 returns the usage of exactly this child, so earlier measurements do not affect the
    // peak. Linux gives ru_maxrss in kilobytes.
    wait4(pid, &status, 0, &usage);
    m.peak_kb = usage.ru_maxrss;
    return m;
}

}  // namespace

int main() {
    auto dir = fs::temp_directory_path() / ("tbn_excel_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Done before any fork, so each child inherits the prepared connectors.
    init_connectors();
    Measure engine_at[2], writer_at[2];
    const int sizes[2] = {1000, 10000};
    for (int i = 0; i < 2; ++i) {
        // Created outside measure(), so building the database costs neither side time or memory.
        // The row count in the file name keeps both sizes side by side.
        auto db = make_database(dir, sizes[i]);
        engine_at[i] = measure([&] { return fill_with_engine(db, dir / "engine.xlsx"); });
        writer_at[i] = measure([&] { return write_with_xlsxwriter(db, dir / "writer.xlsx"); });
        std::printf(
            "%6d rows: fill %.1f ms (peak %.1f MB, %ju bytes), libxlsxwriter %.1f ms (peak %.1f "
            "MB, %ju bytes), ratio %.2f\n",
            sizes[i], engine_at[i].seconds * 1e3, engine_at[i].peak_kb / 1024.0,
            static_cast<std::uintmax_t>(fs::file_size(dir / "engine.xlsx")),
            writer_at[i].seconds * 1e3, writer_at[i].peak_kb / 1024.0,
            static_cast<std::uintmax_t>(fs::file_size(dir / "writer.xlsx")),
            engine_at[i].seconds / writer_at[i].seconds);
    }
    // Index 0 holds 1000 rows and index 1 holds 10000. A side going from 4 ms to 30 ms shows
    // x7.50; values below 10 mean that fixed costs weigh on the small size.
    std::printf("scaling 1000 -> 10000 rows: fill x%.2f, libxlsxwriter x%.2f (linear is x10)\n",
                engine_at[1].seconds / engine_at[0].seconds,
                writer_at[1].seconds / writer_at[0].seconds);
    // The verdict is only printed and the exit status stays 0 either way. The memory limit is 50 *
    // 1024 = 51200 kB, the unit of peak_kb.
    std::printf("targets: ratio <= 1.5 at 10000 rows: %s; fill peak < 50 MB: %s\n",
                engine_at[1].seconds <= 1.5 * writer_at[1].seconds ? "met" : "NOT met",
                engine_at[1].peak_kb < 50 * 1024 ? "met" : "NOT met");
    // Being set is enough to keep the files, whatever the value.
    if (std::getenv("TBN_BENCH_KEEP") == nullptr)
        fs::remove_all(dir);
    else
        std::printf("outputs kept in %s\n", dir.c_str());
    return 0;
}
