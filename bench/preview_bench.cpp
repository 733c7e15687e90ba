// Preview of a generated 10000-row workbook: time per preview and the peak heap it needs.
// Run: build-bench/bench/preview_bench (a Release build with -DTBN_BENCH=ON); shape 0 is a styled
// sheet, 1 the same with a merged title, 2 a plain one like the run benchmark's output.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <pugixml.hpp>
#include <string>

#include "ooxml/zip_package.h"
#include "preview/report_preview.h"

namespace {

// Heap accounting: every allocation carries its size in a 16-byte prefix.
std::atomic<std::size_t> heap_now{0};
// Rises with each new maximum, and is set back to the current level at the start of each benchmark
// iteration.
std::atomic<std::size_t> heap_peak{0};

// Counts the size asked for, without the prefix or malloc's own overhead. A prefix of 16 bytes,
// not just the 8 the size needs on a 64-bit platform, keeps the returned pointer aligned to 16.
void* counted_alloc(std::size_t size) {
    auto* block = static_cast<char*>(std::malloc(size + 16));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    // fetch_add returns the old total, so adding size gives the total right after this allocation,
    // even when other threads allocate at the same moment.
    std::size_t now = heap_now.fetch_add(size) + size;
    // A failed exchange reloads peak. If now is 120 and another thread has just stored 130, the
    // loop sees 130 and stops, so the peak is never lowered here.
    for (std::size_t peak = heap_peak.load();
         now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
    }
    return block + 16;
}

// Accepts only pointers from counted_alloc, since it reads the size 16 bytes before the pointer
// and frees from there. Null is ignored, as delete and free require.
void counted_free(void* p) {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - 16;
    heap_now.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

constexpr int data_rows = 10000;

// The numeric values are the benchmark's arguments and also appear in the workbook's file name, so
// the order is significant.
enum class Shape { styled, styled_merged_title, plain };

// What the Excel engine writes for the run benchmark's unstyled 10 columns: inline strings and
// numbers, a header row.
std::string plain_rows() {
    std::string rows = R"(<row r="1">)";
    // 'A' + c is an int, and the cast back to char makes fmt print a letter: columns A to J.
    for (int c = 0; c < 10; ++c)
        rows += fmt::format(R"(<c r="{0}1" t="inlineStr"><is><t>Column {1}</t></is></c>)",
                            char('A' + c), c);
    rows += "</row>";
    // Sheet rows 2 to 10001 hold the data, and r - 2 is the data row counted from 0.
    for (int r = 2; r < data_rows + 2; ++r) {
        rows += fmt::format(R"(<row r="{}">)", r);
        for (int c = 0; c < 10; ++c) {
            // Columns A, D, G and J hold text and the other six hold numbers. Cell B5, with r = 5
            // and c = 1, gets 3 * 1.5 + 1 = 5.5.
            if (c % 3 == 0)
                rows += fmt::format(R"(<c r="{0}{1}" t="inlineStr"><is><t>row{2}-{3}</t></is></c>)",
                                    char('A' + c), r, r - 2, c);
            else
                rows += fmt::format(R"(<c r="{0}{1}"><v>{2}</v></c>)", char('A' + c), r,
                                    (r - 2) * 1.5 + c);
        }
        rows += "</row>";
    }
    return rows;
}

std::string sheet_xml(Shape shape) {
    // This shape has no column widths and no s attributes, so its cells use the default format,
    // although the package still contains the style sheet.
    if (shape == Shape::plain)
        return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
               R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><sheetData>)" +
               plain_rows() + "</sheetData></worksheet>";
    // Both styled shapes have the title row. They differ only in the mergeCells element, so a
    // difference in their times comes from the merge.
    bool merged_title = shape == Shape::styled_merged_title;
    std::string rows =
        R"(<row r="1" ht="24"><c r="A1" t="inlineStr" s="1"><is><t>Sales report</t></is></c></row>)";
    rows += R"(<row r="2">)";
    const char* heads[] = {"Id", "Name", "Region", "Amount", "Share", "Date", "Note", "Flag"};
    for (int c = 0; c < 8; ++c)
        rows += fmt::format(R"(<c r="{}2" t="inlineStr" s="1"><is><t>{}</t></is></c>)",
                            char('A' + c), heads[c]);
    rows += "</row>";
    // Two rows come before the data, so r starts at 3. That row holds id 1, shared string 3
    // (Customer 3), shared string 53 (West), 111 / 7 = 15.857, 0.03, date serial 45003, the note
    // and flag 1.
    for (int r = 3; r < data_rows + 3; ++r) {
        rows += fmt::format(
            R"(<row r="{0}"><c r="A{0}"><v>{1}</v></c><c r="B{0}" t="s"><v>{2}</v></c>)"
            R"(<c r="C{0}" t="s" s="2"><v>{3}</v></c><c r="D{0}" s="3"><v>{4}</v></c>)"
            R"(<c r="E{0}" s="4"><v>{5}</v></c><c r="F{0}" s="5"><v>{6}</v></c>)"
            R"(<c r="G{0}" t="inlineStr"><is><t>note for row {1} with a longer text</t></is></c>)"
            R"(<c r="H{0}" t="b"><v>{7}</v></c></row>)",
            r, r - 2, r % 50, 50 + r % 4, (r * 37 % 100000) / 7.0, (r % 100) / 100.0,
            45000 + r % 365, r % 2);
    }
    // The merge is placed after sheetData because the worksheet schema fixes the order of these
    // elements.
    std::string merge = merged_title ? R"(<mergeCells><mergeCell ref="A1:H1"/></mergeCells>)" : "";
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<sheetFormatPr baseColWidth="8"/><cols><col min="1" max="1" width="8"/>)"
           R"(<col min="2" max="3" width="16"/><col min="7" max="7" width="30"/></cols><sheetData>)" +
           rows + "</sheetData>" + merge + "</worksheet>";
}

// Cells refer to these entries by position: customers are 0 to 49 and regions 50 to 53. sheet_xml
// computes r % 50 and 50 + r % 4 from that layout, so adding a customer would shift the regions.
std::string shared_strings() {
    std::string out = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (int i = 0; i < 50; ++i) out += fmt::format("<si><t>Customer {}</t></si>", i);
    for (const char* region : {"North", "South", "East", "West"})
        out += fmt::format("<si><t>{}</t></si>", region);
    return out + "</sst>";
}

// The s attribute of a cell is a position in cellXfs: 1 is the heading with bold white text on a
// dark fill, 2 only a border, and 3 to 5 the built-in formats for thousands with two decimals,
// percent and date. Reordering the xf entries would restyle the sheet.
constexpr const char* styles_xml =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="12"/><color rgb="FFFFFFFF"/><name val="Arial"/></font></fonts>)"
    R"(<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FF1F497D"/></patternFill></fill></fills>)"
    R"(<borders><border/><border><top style="thin"/><bottom style="thin"/></border></borders>)"
    R"(<cellXfs><xf/><xf fontId="1" fillId="2" borderId="1"><alignment horizontal="center"/></xf>)"
    R"(<xf borderId="1"/><xf numFmtId="4"/><xf numFmtId="10"/><xf numFmtId="14"/></cellXfs></styleSheet>)";

std::filesystem::path write_workbook(Shape shape) {
    // Common prefix of the relationship types, and also the namespace of r:id. The r:id of the
    // sheet must equal the Id of the worksheet relationship written below.
    const char* ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // A zip end record, 4 signature bytes and 18 zero bytes, is by itself a valid archive with no
    // entries. It gives an empty package to add parts to.
    auto package =
        tbn::ooxml::ZipPackage::open_bytes(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    package->set_entry(
        "_rels/.rels",
        fmt::format(
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="{}/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
            ns));
    package->set_entry(
        "xl/workbook.xml",
        fmt::format(
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="{}">)"
            R"(<sheets><sheet name="Report" sheetId="1" r:id="rId1"/></sheets></workbook>)",
            ns));
    package->set_entry(
        "xl/_rels/workbook.xml.rels",
        fmt::format(
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="{0}/worksheet" Target="worksheets/sheet1.xml"/>)"
            R"(<Relationship Id="rId2" Type="{0}/styles" Target="styles.xml"/>)"
            R"(<Relationship Id="rId3" Type="{0}/sharedStrings" Target="sharedStrings.xml"/></Relationships>)",
            ns));
    package->set_entry("xl/styles.xml", styles_xml);
    package->set_entry("xl/sharedStrings.xml", shared_strings());
    package->set_entry("xl/worksheets/sheet1.xml", sheet_xml(shape));
    auto path = std::filesystem::temp_directory_path() /
                fmt::format("tbn_preview_bench_{}.xlsx", static_cast<int>(shape));
    // Without the file there is nothing to measure, so the program stops here.
    if (!package->save_to_file(path)) std::abort();
    return path;
}

void BM_WorkbookPreview10000Rows(benchmark::State& state) {
    auto path = write_workbook(static_cast<Shape>(state.range(0)));
    // pugixml takes its memory from malloc by default, which the replaced operator new does not
    // see. Installing the counting pair brings its document trees into the peak. No document
    // allocated earlier may be freed afterwards, because its blocks lack the prefix.
    pugi::set_memory_management_functions(counted_alloc, counted_free);
    std::size_t formatting_bytes = 0, peak = 0;
    for (auto _ : state) {
        // What is already live, such as the benchmark library's data, is subtracted: with 2 MiB
        // live and a peak of 30 MiB, the preview needed 28 MiB. Each iteration starts afresh, so
        // the counter shows the last one.
        std::size_t base = heap_now.load();
        heap_peak.store(base);
        auto preview = tbn::preview::build_report_preview(path);
        formatting_bytes = preview.formatting.text.size();
        peak = heap_peak.load() - base;
        benchmark::DoNotOptimize(preview);
    }
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    state.counters["formatting_MiB"] = static_cast<double>(formatting_bytes) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
    // Comes after the file_KiB counter, which still needs the file.
    std::filesystem::remove(path);
}
BENCHMARK(BM_WorkbookPreview10000Rows)
    ->Arg(static_cast<int>(Shape::styled))
    ->Arg(static_cast<int>(Shape::styled_merged_title))
    ->Arg(static_cast<int>(Shape::plain))
    ->ArgName("shape")
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Replaces the allocator for the whole program. The replaced forms of new and delete belong
// together: a block from one without the prefix would break counted_free.
void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
// Goes through the scalar form, so the bad_alloc on failure is thrown in one place.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow forms pass the null on to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
// The size argument is not needed, since the prefix already records it.
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

BENCHMARK_MAIN();
