// Opens a workbook of one dense sheet (1 million cells by default) and reports the time and the
// memory the open workbook takes, as a multiple of the sheet's XML text. The peer, in the same
// run, parses the same text into one pugixml tree, as a reader that keeps the whole sheet as a
// tree would. Each measurement runs in a child process so that peaks do not mix.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "ooxml/cell_ref.h"
#include "ooxml/workbook.h"
#include "ooxml/zip_writer.h"

using namespace tbn;

namespace {

constexpr int kRepeats = 3;

std::string sheet_xml(long cells) {
    std::string out =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    const long cols = 20;
    for (long r = 1; r <= (cells + cols - 1) / cols; ++r) {
        out += "<row r=\"" + std::to_string(r) + "\">";
        for (long c = 1; c <= cols && (r - 1) * cols + c <= cells; ++c)
            out += "<c r=\"" + ooxml::column_letters(static_cast<std::uint64_t>(c)) +
                   std::to_string(r) + "\" s=\"1\"><v>" + std::to_string(r * c) + "</v></c>";
        out += "</row>";
    }
    return out + "</sheetData></worksheet>";
}

std::string workbook(const std::string& sheet) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    ooxml::ZipWriter w;
    (void)w.add_entry("_rels/.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    (void)w.add_entry("xl/_rels/workbook.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    (void)w.add_entry("xl/workbook.xml",
                      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                      "main\" xmlns:r=\"" +
                          rel +
                          "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                          "</sheets></workbook>");
    (void)w.add_entry("xl/worksheets/sheet1.xml", sheet);
    return *w.finish();
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs `work` in a child; prints the milliseconds and the peak growth it caused.
template <typename Work>
void measure(const char* label, double xml_mib, Work work) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        long before = peak_kib();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = work();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        double grew = (peak_kib() - before) / 1024.0;
        char line[160];
        int n =
            std::snprintf(line, sizeof line, "%s: %s %.0f ms, memory +%.1f MB (x%.1f of the XML)\n",
                          label, ok ? "" : "FAILED", ms, grew, grew / xml_mib);
        (void)!write(pipe_fd[1], line, static_cast<std::size_t>(n));
        _exit(0);
    }
    close(pipe_fd[1]);
    char buf[160] = {};
    (void)!read(pipe_fd[0], buf, sizeof buf - 1);
    close(pipe_fd[0]);
    waitpid(pid, nullptr, 0);
    std::fputs(buf, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    long cells = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    std::string sheet = sheet_xml(cells);
    std::string xlsx = workbook(sheet);
    double mib = static_cast<double>(sheet.size()) / (1 << 20);
    std::printf("%ld cells, sheet XML %.1f MB, package %.1f MB\n", cells, mib,
                static_cast<double>(xlsx.size()) / (1 << 20));
    for (int i = 0; i < kRepeats; ++i) {
        measure("  open workbook", mib, [&] {
            auto wb = ooxml::Workbook::open_bytes(xlsx);
            return wb.has_value();
        });
        measure("  peer: one pugixml tree of the sheet", mib, [&] {
            pugi::xml_document doc;
            return static_cast<bool>(doc.load_buffer(sheet.data(), sheet.size()));
        });
    }
    return 0;
}
