// The file path a data source keeps when an import overwrites it: the package's unless that names
// nothing on this server while the current path does.
#include "transfer/config_merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tbn::transfer {
namespace {

TEST(OverwrittenFilePath, TheCurrentPathStaysOnlyWhenThePackagedOneIsMissingHere) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tbn_overwritten_path_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string here = (dir / "here.db").string(), there = (dir / "there.db").string();
    const std::string gone = (dir / "gone.db").string(), lost = (dir / "lost.db").string();
    std::ofstream(here) << "x";
    std::ofstream(there) << "y";
    struct Case {
        std::string packaged, current, kept;
    };
    for (const auto& [packaged, current, kept] : {
             Case{gone, here, here},    // another machine's path: this server's stays
             Case{"", here, here},      // no path in the package
             Case{there, here, there},  // both exist: the package decides
             Case{there, gone, there},  // the current one is broken anyway
             Case{gone, lost, gone},    // neither exists: the package's, as before
             Case{gone, "", gone},      // a source without a file, such as MySQL
             Case{"", "", ""},
         }) {
        EXPECT_EQ(overwritten_file_path(packaged, current), kept) << packaged << " / " << current;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tbn::transfer
