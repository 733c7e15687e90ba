// The uploaded app versions: an upload's checks in their order, the package name its version
// gives and reads back, and a publication that leaves only the new version, or, when it fails,
// the table as it was and no staged file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "auth_test_env.h"
#include "service/app_versions.h"
#include "service_checks.h"
#include "transfer/transfer_limits.h"

namespace tbn::service {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

// The parameters are ordered by how often the cases vary them, so most calls give just a version
// name. The size is fixed at 10 whatever bytes a test stages.
AppVersionUpload upload_of(std::string version_name, std::string changelog = "",
                           std::string file_name = "app.apk", std::int64_t code = 3) {
    return AppVersionUpload{.file_name = std::move(file_name),
                            .version_code = code,
                            .version_name = std::move(version_name),
                            .changelog = std::move(changelog),
                            .file_size = 10};
}

// Needed for characters of more than one byte, which the count-and-char constructor of std::string
// cannot repeat.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ServiceAppVersionChecks, AnUploadIsRefusedForItsFirstFault) {
    const std::string long_changelog(transfer::kMaxTextChars + 1, 'c');
    struct Case {
        const char* label;
        AppVersionUpload upload;
        std::string message;
    };
    // The first row has three faults and the second two, so the messages show the order: file
    // type, name length, changelog length. The NUL case passes its length of 5, because without it
    // the string would end at "1.0" and be valid. The last row has 120 characters, under the limit
    // of 255, but 240 bytes, over the 234 that the file name leaves.
    const std::vector<Case> cases = {
        {"not a package first", upload_of(std::string(300, 'n'), long_changelog, "app.zip"),
         "File format error"},
        {"a long name before a long changelog", upload_of(std::string(256, 'n'), long_changelog),
         "version_name is longer than 255 characters"},
        {"a long changelog", upload_of("1.0", long_changelog),
         "changelog is longer than " + std::to_string(transfer::kMaxTextChars) + " characters"},
        {"a control character", upload_of("1.0\n"), "Invalid version name"},
        {"a NUL", upload_of(std::string("1.0\0x", 5)), "Invalid version name"},
        // "tabulononline_v" and "_3.apk" leave 234 bytes of a 255-byte file name.
        {"a file name beyond 255 bytes", upload_of(std::string(235, 'n')), "Invalid version name"},
        {"120 two-byte characters", upload_of(repeated("\xC3\xA9", 120)), "Invalid version name"},
    };
    for (const auto& c : cases) {
        expect_error(testing::outcome(checked_app_version(c.upload)), ErrorKind::Refused, c.message,
                     c.label);
    }
}

TEST(ServiceAppVersionChecks, TheStoredRowNamesItsPackageInsideTheFolder) {
    struct Case {
        const char* label;
        AppVersionUpload upload;
        std::string apk_filename;
    };
    // The package name is built first and then cut to its last path component:
    // "tabulononline_v../../etc/x_3.apk" becomes "x_3.apk", so the prefix goes as well. A back
    // slash counts as a separator too. The longest name gives 15 + 234 + 6 = 255 bytes, exactly
    // the limit.
    const std::vector<Case> cases = {
        {"plain", upload_of("1.2"), "tabulononline_v1.2_3.apk"},
        {"upper-case suffix", upload_of("1.2", "", "APP.APK"), "tabulononline_v1.2_3.apk"},
        {"path separators", upload_of("../../etc/x"), "x_3.apk"},
        {"back slashes", upload_of("a\\b"), "b_3.apk"},
        {"the longest name that fits", upload_of(std::string(234, 'n')),
         "tabulononline_v" + std::string(234, 'n') + "_3.apk"},
    };
    for (const auto& c : cases) {
        auto version = checked_app_version(c.upload);
        ASSERT_TRUE(version) << c.label << ": " << version.error().message;
        EXPECT_EQ(version->apk_filename, c.apk_filename) << c.label;
        EXPECT_EQ(version->version_code, 3) << c.label;
        // Only the file name is cut; the version name is kept as it was uploaded, separators
        // included.
        EXPECT_EQ(version->version_name, c.upload.version_name) << c.label;
        EXPECT_EQ(version->file_size, 10) << c.label;
    }
}

TEST(ServiceAppVersionChecks, APackageNameGivesBackItsVersion) {
    struct Case {
        std::string name;
        std::string version_name;
        std::int64_t code;
    };
    // The first row goes there and back through package_file_name. The others show what reading
    // back tolerates: another prefix before "_v", a plus sign and a doubled suffix. A code that is
    // no number, is empty or overflows 64 bits, as twenty nines do, becomes 0 while the version
    // name is still found. Without the pattern the whole file name stands in for the version.
    const std::vector<Case> cases = {
        {package_file_name("2.5", 42), "2.5", 42},
        {"velkapp_v1.0_7.apk", "1.0", 7},
        {"tabulononline_v1.0_+8.apk.apk", "1.0", 8},
        {"tabulononline_v1.0_beta.apk", "1.0", 0},
        {"tabulononline_v1.0_.apk", "1.0", 0},
        {"tabulononline_v1.0_99999999999999999999.apk", "1.0", 0},
        {"other.apk", "other.apk", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_of_package_name(c.name), std::pair(c.version_name, c.code)) << c.name;
    }
}

// Each test publishes into a temporary folder of its own, so files() shows exactly what the
// publications and the test itself left there.
class ServiceAppVersions : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        ConfigDbFixture::SetUp();
        std::string pattern = (fs::temp_directory_path() / "tbn-apks-XXXXXX").string();
        // mkdtemp writes the real name over the six X's, so it needs the string's own buffer, and
        // pattern is the folder's path only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        apks_ = pattern;
    }
    void TearDown() override { fs::remove_all(apks_); }

    fs::path stage(const std::string& bytes) {
        const auto path = apks_ / ".upload_staged.part";
        // The temporary stream is closed at the end of the statement, so the bytes are on file
        // before the path is handed on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    Result<> publish(const std::string& name, std::int64_t code, const std::string& bytes) {
        auto version = checked_app_version(upload_of(name, "", "app.apk", code));
        // A refused upload returns before stage() runs, so it leaves no staged file behind.
        if (!version) return std::unexpected(version.error());
        return publish_app_version(*shared_, apks_, stage(bytes), *version);
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(apks_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order; sorting makes the comparison with a fixed
        // list possible.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A file that is missing reads as an empty string, so tests compare with contents that are not
    // empty.
    std::string contents(const std::string& name) {
        std::ifstream in(apks_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path apks_;
};

TEST_F(ServiceAppVersions, APublicationLeavesOnlyTheNewVersion) {
    EXPECT_FALSE(latest_uploaded_version(*shared_));
    ASSERT_TRUE(publish("1.0", 1, "one"));
    ASSERT_TRUE(publish("2.0", 2, "two"));
    // A stray file of the folder that no row names stays.
    std::ofstream(apks_ / "keep.txt") << "x";
    // The name goes back from 2.0 to 1.5 while the code rises from 2 to 5. Either way the former
    // row and its package make room for the upload just made.
    ASSERT_TRUE(publish("1.5", 5, "three"));
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.txt", "tabulononline_v1.5_5.apk"}));
    EXPECT_EQ(contents("tabulononline_v1.5_5.apk"), "three");
    const auto listed = app_versions(*shared_).value();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].version_name, "1.5");
    // The size is the one given with the upload, not a measure of the file, since "three" has five
    // bytes.
    EXPECT_EQ(listed[0].file_size, 10);
    EXPECT_EQ(latest_uploaded_version(*shared_)->apk_filename, "tabulononline_v1.5_5.apk");
}

TEST_F(ServiceAppVersions, TheSameVersionAgainReplacesItsPackage) {
    ASSERT_TRUE(publish("1.0", 1, "old"));
    // The same name and code give the same file name, so the clean-up of former packages must
    // spare the file that has just been put in place.
    ASSERT_TRUE(publish("1.0", 1, "new"));
    EXPECT_EQ(files(), std::vector<std::string>{"tabulononline_v1.0_1.apk"});
    EXPECT_EQ(contents("tabulononline_v1.0_1.apk"), "new");
    EXPECT_EQ(app_versions(*shared_).value().size(), 1U);
}

TEST_F(ServiceAppVersions, AFailedMoveKeepsTheFormerVersion) {
    ASSERT_TRUE(publish("1.0", 1, "old"));
    // A folder in the way of the new package's name cannot be replaced by a file.
    fs::create_directories(apks_ / "tabulononline_v2.0_2.apk" / "inside");
    // The checks pass and the failure comes from moving the package, after the staged file has
    // been written.
    const auto failed = publish("2.0", 2, "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::Failure);
    // Only the prefix is compared, because the rest of the text depends on the system.
    EXPECT_TRUE(failed.error().message.starts_with("I/O error: ")) << failed.error().message;
    EXPECT_FALSE(fs::exists(apks_ / ".upload_staged.part"));
    const auto listed = app_versions(*shared_).value();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].version_name, "1.0");
    // Row and package survive together, so the listed version still has its file.
    EXPECT_EQ(contents("tabulononline_v1.0_1.apk"), "old");
}

TEST_F(ServiceAppVersions, AFailedRowRemovesTheStagedFileAndAnUnreadableTableHasNoLatest) {
    // checked_app_version does not need the table, so publish gets as far as staging the file
    // before the database step fails.
    ASSERT_TRUE(db().execute("DROP TABLE app_versions", {}));
    const auto failed = publish("1.0", 1, "bytes");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::Failure);
    EXPECT_TRUE(failed.error().message.starts_with("Database error: ")) << failed.error().message;
    // An empty folder rules out both the staged file and a package under its final name.
    EXPECT_TRUE(files().empty());
    // The latest version is simply absent for an unreadable table, just as for an empty one;
    // app_versions below is the call that reports the error.
    EXPECT_FALSE(latest_uploaded_version(*shared_));
    const auto listed = app_versions(*shared_);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message.starts_with("Database error: "));
}

}  // namespace
}  // namespace tbn::service
