// Word and text filling over one dataset of 100 x 20 values: every marker a VALUE lookup
// ("{% wide COLUMN(k, cJ) VALUE(rI) %}"), from 200 to 2000 markers, beside docxtpl filling the
// same 2000 placeholders in a python3 subprocess (bench/docxtpl_fill.py).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "../tests/unit/template_road.h"
#include "engine/docx_package.h"
#include "engine/docx_xml.h"
#include "engine/text_engine.h"
#include "ooxml/zip_package.h"

namespace fs = std::filesystem;
using namespace tbn::engine;
using tbn::TemplateKind;

namespace {

// 100 x 20 gives 2000 distinct cells, so the largest template names each cell exactly once before
// marker() would wrap round.
constexpr int kRows = 100;
constexpr int kCols = 20;
// Two steps up from bench/docx_fill_bench.cpp. If the compiler was given a relative path, the
// program has to be started from the matching directory.
const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path();
fs::path g_dir;
// Filled once by setup() and then shared by the checks, the comparison and both benchmarks.
RenderContext g_context;

// Cells are numbered row by row. Marker 45 is row 45 / 20 + 1 = 3 and column 45 % 20 + 1 = 6,
// giving "{% wide COLUMN(k, c6) VALUE(r3) %}" or "{{ wide.r3.c6 }}". The extra braces in the
// format strings are fmt escapes.
std::string marker(int i, bool jinja) {
    int r = i / kCols % kRows + 1, c = i % kCols + 1;
    return jinja ? fmt::format("{{{{ wide.r{}.c{} }}}}", r, c)
                 : fmt::format("{{% wide COLUMN(k, c{}) VALUE(r{}) %}}", c, r);
}

// A package that cannot be opened or lacks the document part gives an empty string, which then
// fails the comparison with expected_words().
std::string words_of(const std::string& package_bytes) {
    auto out = tbn::ooxml::ZipPackage::open_bytes(package_bytes);
    return out ? paragraph_text(out->read_entry("word/document.xml").value_or("")) : "";
}

// Title and cell values follow each other without separators, "Bench report101102103...", so the
// comparison checks order as well as content.
std::string expected_words() {
    std::string words = "Bench report";
    for (int i = 0; i < 2000; ++i)
        words += std::to_string((i / kCols % kRows + 1) * 100 + i % kCols + 1);
    return words;
}

// Must agree with the numbers make_database stores, r * 100 + c: marker 45 reads row 3, column 6
// and expects 306.
std::string expected_value(int i) {
    return std::to_string((i / kCols % kRows + 1) * 100 + i % kCols + 1);
}

void make_database(const fs::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string columns = "k TEXT";
    for (int c = 1; c <= kCols; ++c) columns += fmt::format(", c{} INTEGER", c);
    // One transaction spans all the inserts, so SQLite does not commit to disk once per row.
    std::string sql = "CREATE TABLE wide (" + columns + ");BEGIN;";
    for (int r = 1; r <= kRows; ++r) {
        sql += fmt::format("INSERT INTO wide VALUES ('r{}'", r);
        for (int c = 1; c <= kCols; ++c) sql += fmt::format(", {}", r * 100 + c);
        sql += ");";
    }
    sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A package built from the plain fixture, its body a title and a table of n marker cells.
void make_docx(const fs::path& path, int n, bool jinja) {
    auto package =
        tbn::ooxml::ZipPackage::open_file(kSourceRoot / "tests/fixtures/docx/plain.docx");
    std::string xml = *package->read_entry("word/document.xml");
    // The 8 is the length of "<w:body>". Everything from there to the section properties is
    // replaced, so the fixture must contain both tags, the first without attributes.
    std::size_t body = xml.find("<w:body>") + 8, sect = xml.find("<w:sectPr");
    std::string table = "<w:p><w:r><w:t>Bench report</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid>";
    for (int c = 0; c < kCols; ++c) table += "<w:gridCol w:w=\"400\"/>";
    table += "</w:tblGrid>";
    for (int i = 0; i < n; ++i) {
        // A table row opens at column 0 and closes at column 19, so n must be a multiple of 20 or
        // the last row stays open. The sizes in use, 200 to 2000 in steps of 200, all qualify.
        if (i % kCols == 0) table += "<w:tr>";
        table += "<w:tc><w:tcPr><w:tcW w:w=\"400\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
                 xml_escape_text(marker(i, jinja)) + "</w:t></w:r></w:p></w:tc>";
        if (i % kCols == kCols - 1) table += "</w:tr>";
    }
    table += "</w:tbl>";
    package->set_entry("word/document.xml", xml.substr(0, body) + table + xml.substr(sect));
    (void)package->save_to_file(path);
}

void make_text(const fs::path& path, int n) {
    std::ofstream out(path, std::ios::binary);
    // A tab follows each cell and a newline each twentieth one. verify() rebuilds the same
    // separators, so the two must change together.
    for (int i = 0; i < n; ++i) out << marker(i, false) << (i % kCols == kCols - 1 ? "\n" : "\t");
}

fs::path docx_path(int n) {
    return g_dir / fmt::format("word_{}.docx", n);
}
fs::path text_path(int n) {
    return g_dir / fmt::format("text_{}.txt", n);
}

// The order counts: the directory comes first because the database and template paths are derived
// from it, and the context needs the database path.
void setup() {
    g_dir = fs::temp_directory_path() / fmt::format("tbn_docx_bench_{}", ::getpid());
    fs::create_directories(g_dir);
    make_database(g_dir / "wide.sqlite");
    tbn::ConnectionSettings sqlite;
    sqlite.db_type = "sqlite";
    sqlite.file_path = (g_dir / "wide.sqlite").string();
    g_context.datasources[1] = sqlite;
    g_context.datasets["wide"] = ReportDataset{1, 1, "wide", "SELECT * FROM wide"};
    // Each run of this query yields a new random number, so the number of different values in an
    // output reveals how often the query ran.
    g_context.datasets["nonce"] = ReportDataset{2, 1, "nonce", "SELECT abs(random()) AS n"};
    // These sizes must cover the DenseRange of both benchmarks, which only open the files and
    // never create them.
    for (int n = 200; n <= 2000; n += 200) {
        make_docx(docx_path(n), n, false);
        make_text(text_path(n), n);
    }
    make_docx(g_dir / "jinja_2000.docx", 2000, true);
}

// The outputs hold the right values, and a dataset named by 2000 markers ran one query.
bool verify() {
    auto text = render_template_file(TemplateKind::Text, text_path(2000), g_context);
    std::string expected;
    for (int i = 0; i < 2000; ++i)
        expected += expected_value(i) + (i % kCols == kCols - 1 ? "\n" : "\t");
    auto word = render_template_file(TemplateKind::Word, docx_path(2000), g_context);
    // A failed render becomes an empty string here and is reported as WRONG.
    std::string words = words_of(word.value_or(""));
    std::string nonce_text;
    for (int i = 0; i < 2000; ++i) nonce_text += "{% nonce %}\n";
    // The temporary stream is destroyed at the end of the statement, which flushes the file before
    // the next line reads it.
    std::ofstream(g_dir / "nonce.txt") << nonce_text;
    auto nonces = render_template_file(TemplateKind::Text, g_dir / "nonce.txt", g_context);
    std::set<std::string> distinct;
    // Collects the distinct output lines. After a failed render the loop does not run, the set
    // stays empty and the size check below fails.
    for (std::size_t pos = 0, nl; nonces && (nl = nonces->find('\n', pos)) != std::string::npos;
         pos = nl + 1)
        distinct.insert(nonces->substr(pos, nl - pos));
    bool ok_text = text && *text == expected;
    bool ok_word = words == expected_words();
    fmt::print(
        "check: text output {}, word output {}, 2000 markers of one dataset saw {} distinct query "
        "result(s)\n",
        ok_text ? "correct" : "WRONG", ok_word ? "correct" : "WRONG", distinct.size());
    return ok_text && ok_word && distinct.size() == 1;
}

// Takes the fastest run, as the one least disturbed by other load. The starting value of 1e9
// seconds merely has to exceed any real run.
template <class F>
double best_seconds(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void compare_with_docxtpl() {
    double word = best_seconds(5, [] {
        benchmark::DoNotOptimize(
            render_template_file(TemplateKind::Word, docx_path(2000), g_context));
    });
    double text = best_seconds(5, [] {
        benchmark::DoNotOptimize(
            render_template_file(TemplateKind::Text, text_path(2000), g_context));
    });
    fs::path result = g_dir / "docxtpl_seconds.txt";
    std::string command = fmt::format(
        "/usr/bin/python3 {} {} {} {} {} > {}", (kSourceRoot / "bench/docxtpl_fill.py").string(),
        (g_dir / "jinja_2000.docx").string(), (g_dir / "jinja_out.docx").string(), kRows, kCols,
        result.string());
    // Stays -1 unless std::system stores the status of the command, and the test below treats any
    // non-zero value as "not run".
    int rc = -1;
    double wall = best_seconds(1, [&] { rc = std::system(command.c_str()); });
    double docxtpl = 0;
    // The script's standard output was redirected to this file and its first number is read as
    // seconds. A missing or empty file leaves 0, which also counts as "not run".
    std::ifstream(result) >> docxtpl;
    fmt::print("2000 markers: Word engine {:.2f} ms, text engine {:.2f} ms\n", word * 1e3,
               text * 1e3);
    if (rc != 0 || docxtpl <= 0) {
        fmt::print("docxtpl: not run (python3-docxtpl missing?)\n");
        return;
    }
    fmt::print(
        "docxtpl (python3 subprocess): {:.2f} ms to load, render and save (best of 3), {:.2f} ms "
        "subprocess wall time with 3 runs and start-up\n",
        docxtpl * 1e3, wall * 1e3);
    // The Jinja template has the same cells in the same order, so its output is held to the same
    // expected words as the engine's.
    std::ifstream in(g_dir / "jinja_out.docx", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fmt::print("docxtpl output {}\n", words_of(bytes) == expected_words() ? "correct" : "WRONG");
    // Uses the time the script reports and not the wall time, so interpreter start-up does not
    // count against docxtpl: 240 ms against 12 ms prints 20.0x.
    fmt::print("Word engine is {:.1f}x faster than docxtpl\n", docxtpl / word);
}

void BM_WordFill(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(render_template_file(TemplateKind::Word, docx_path(n), g_context));
    // Gives the library the n for its linear fit. The fit is computed over all ten sizes of the
    // range.
    state.SetComplexityN(n);
}
BENCHMARK(BM_WordFill)
    ->DenseRange(200, 2000, 200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_TextFill(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(render_template_file(TemplateKind::Text, text_path(n), g_context));
    state.SetComplexityN(n);
}
BENCHMARK(BM_TextFill)
    ->DenseRange(200, 2000, 200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    setup();
    // The check and the comparison run before the benchmark flags are parsed, so a filter does not
    // skip them. A failed check still lets the benchmarks run and only changes the exit status.
    bool ok = verify();
    compare_with_docxtpl();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to wait until the last benchmark is done, since each iteration reads its template from
    // this directory.
    fs::remove_all(g_dir);
    return ok ? 0 : 1;
}
