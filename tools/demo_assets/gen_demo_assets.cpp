// Writes one language set of the demo assets: the demo database and the six workbooks.
// Usage: gen_demo_assets <asset folder> en|cn
// The Chinese set is frozen once committed (installations are recognised by its bytes), so it
// is written only when asked for by name.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "demo_database.h"
#include "demo_rows.h"
#include "demo_workbooks.h"

namespace {

using namespace tbn::demo_assets;
namespace fs = std::filesystem;

bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    std::cerr << "cannot write " << path << "\n";
    return false;
}

int generate(const fs::path& root, bool english) {
    fs::path folder = root / (english ? "en" : "cn");
    std::error_code ec;
    fs::create_directories(folder / "templates", ec);
    if (ec) {
        std::cerr << folder << ": " << ec.message() << "\n";
        return 1;
    }
    if (auto ok = write_demo_database(folder / "demo_data.db", demo_rows(english)); !ok) {
        std::cerr << ok.error().message << "\n";
        return 1;
    }
    for (const auto& layout : demo_workbook_layouts(english)) {
        auto bytes = write_demo_workbook(layout);
        if (!bytes) {
            std::cerr << layout.file_name << ": " << bytes.error().message << "\n";
            return 1;
        }
        if (!write_file(folder / "templates" / layout.file_name, *bytes)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string lang = argc == 3 ? argv[2] : "";
    if (lang != "en" && lang != "cn") {
        std::cerr << "usage: gen_demo_assets <asset folder> en|cn\n";
        return 2;
    }
    return generate(argv[1], lang == "en");
}
