/*
 * Checks the files built into the program: how a name finds its bytes, which folder answers for
 * it, what content type it gets, and whether the stored digests, gzip forms and images agree with
 * the raw bytes. A small hand-made folder tests the lookup rules by themselves; the generated
 * tables are then walked through the same lookup. Several tests compare data pointers and not just
 * contents, because a lookup hands out views of the built-in storage. Sizes, names and counts are
 * fixed here, so replacing an asset means changing the matching numbers too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "assets/app_package.h"
#include "assets/asset_content_type.h"
#include "assets/embedded_files.h"
#include "assets/embedded_tables.h"
#include "auth/crypto.h"
#include "http/body_decoding.h"

namespace tbn::assets {
namespace {

// Must stay in byte order of the names, since find_embedded bisects; an entry out of place could
// be missed though it is present.
constexpr EmbeddedFile kFolder[] = {
    {"a.txt", "A"},
    {"static/css/style.css", "css"},
    {"static/js/auth.js", "auth"},
    {"templates/index.html", "index"},
};

// Turning backslashes into slashes is the only leniency. Letter case, a leading slash, dot
// segments, percent escapes and trailing blanks are left as they are, so such names simply match
// nothing.
TEST(FolderLookup, ExactNamesWithBackslashesAsSlashes) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> found;
    };
    const Case cases[] = {
        {"static/js/auth.js", "auth"},
        {"static\\js\\auth.js", "auth"},
        {"static/js\\auth.js", "auth"},
        {"a.txt", "A"},
        {"templates/index.html", "index"},
        {"Static/js/auth.js", std::nullopt},
        {"static/js/AUTH.js", std::nullopt},
        {"/static/js/auth.js", std::nullopt},
        {"\\static\\js\\auth.js", std::nullopt},
        {"./static/js/auth.js", std::nullopt},
        {"static/js/../js/auth.js", std::nullopt},
        {"static%2Fjs%2Fauth.js", std::nullopt},
        {"static/js/auth.js ", std::nullopt},
        {"static/js/auth", std::nullopt},
        {"", std::nullopt},
        {std::string_view("a.txt\0", 6), std::nullopt},
    };
    // The presence check is an ASSERT because the body dereferences c.found. The case with a NUL
    // gives its length as 6, as a view made from the plain literal would end before the NUL and
    // find a.txt.
    for (const auto& c : cases) {
        const auto file = find_embedded(kFolder, c.name);
        ASSERT_EQ(file.has_value(), c.found.has_value()) << c.name;
        if (file) {
            EXPECT_EQ(file->bytes, *c.found) << c.name;
        }
    }
    // An empty folder must answer with nothing; there is no first or middle entry to look at.
    EXPECT_FALSE(find_embedded({}, "a.txt"));
}

TEST(BuiltInFolders, AreSortedByteOrderWithoutDuplicates) {
    const std::span<const EmbeddedFile> folders[] = {
        generated::english_table(), generated::shared_table(),     generated::translations_table(),
        generated::privacy_table(), generated::apppackage_table(), generated::image_table(),
    };
    for (const auto folder : folders) {
        // Strictly less rules out both a wrong order and a repeated name. Starting at 1 lets a
        // folder with no entries or one entry pass.
        for (std::size_t i = 1; i < folder.size(); ++i) {
            EXPECT_LT(folder[i - 1].name, folder[i].name);
        }
        // Every entry is found again by the lookup, so bisection agrees with the sort.
        for (const auto& file : folder) {
            const auto found = find_embedded(folder, file.name);
            ASSERT_TRUE(found) << file.name;
            // Equal pointers show that the lookup reached this very entry and not another with the
            // same contents.
            EXPECT_EQ(found->bytes.data(), file.bytes.data());
        }
    }
}

TEST(BuiltInFolders, EachAnswersOnlyItsOwnNames) {
    using Lookup = std::optional<EmbeddedFile> (*)(std::string_view);
    const std::pair<std::string_view, Lookup> lookups[] = {
        {"English", embedded_asset_en},       {"Shared", embedded_asset},
        {"Translations", embedded_i18n_file}, {"Privacy", embedded_privacy_file},
        {"AppPackage", embedded_apk_file},    {"Image", embedded_logo_file},
    };
    const std::pair<std::string_view, std::string_view> owners[] = {
        {"static/css/bootstrap.min.css", "Shared"},
        {"static/icons/add.svg", "Shared"},
        {"en.json", "Translations"},
        {"zh.json", "Translations"},
        {"privacy-policy-en.md", "Privacy"},
        {"privacy-policy-zh.md", "Privacy"},
        {kAppPackageName, "AppPackage"},
        {"logo.png", "Image"},
        {"favicon.ico", "Image"},
    };
    // Nine names against six lookups give 54 answers, and a name may be found only in its owner's
    // folder. A file added to a second folder under one of these names would fail here.
    for (const auto& [name, owner] : owners) {
        for (const auto& [folder, lookup] : lookups) {
            EXPECT_EQ(lookup(name).has_value(), folder == owner) << name << " in " << folder;
        }
        // Static serving reaches the shared files but not translations, privacy texts, the package
        // or the images, even though their own lookups find them.
        EXPECT_EQ(serve_embedded_asset(name).has_value(), owner == "Shared") << name;
    }
    EXPECT_FALSE(serve_embedded_asset("i18n/en.json"));
}

// Walks the English table itself, so a file added there is covered without changing the test. If
// the shared folder answered first for a name both have, the data pointer would differ.
TEST(ServeEmbeddedAsset, EnglishFolderAnswersFirst) {
    for (const auto& file : generated::english_table()) {
        const auto served = serve_embedded_asset(file.name);
        ASSERT_TRUE(served) << file.name;
        // The built-in bytes themselves, not a copy.
        EXPECT_EQ(served->file.bytes.data(), file.bytes.data()) << file.name;
        EXPECT_EQ(served->file.bytes.size(), file.bytes.size()) << file.name;
        EXPECT_EQ(served->content_type, asset_content_type(file.name));
    }
    // A name without an English form must miss here, which leaves it to the next folder.
    EXPECT_FALSE(embedded_asset_en("static/js/app_versions.js"));
}

TEST(ServeEmbeddedAsset, TypeFollowsTheNameAsAsked) {
    const auto plain = serve_embedded_asset("static/css/bootstrap.min.css");
    // The type is worked out from the name and the bytes from the lookup, so a name with
    // backslashes has to reach the same file.
    const auto backslashed = serve_embedded_asset("static\\css\\bootstrap.min.css");
    ASSERT_TRUE(plain && backslashed);
    EXPECT_EQ(plain->content_type, "text/css; charset=utf-8");
    EXPECT_EQ(plain->file.bytes, backslashed->file.bytes);
    EXPECT_TRUE(plain->file.bytes.starts_with("@charset \"UTF-8\";/*!\n * Bootstrap  v5.3.2"));
    EXPECT_FALSE(serve_embedded_asset("static/css/Bootstrap.min.css"));
    EXPECT_FALSE(serve_embedded_asset("static/webfonts/fa-v4compatibility.woff2"));
}

// Two lower-case digits a byte, high half first: A3 gives 10 and 3, so "a3". The casts matter
// where char is signed, since a byte of 80 or above would otherwise become a negative index.
std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// Tells which files are expected to have a gzip form. Endings are compared with case, and images,
// fonts and other formats count as not text.
bool is_text_asset(std::string_view name) {
    for (const std::string_view ending : {".html", ".js", ".css", ".svg", ".json", ".map"}) {
        if (name.ends_with(ending)) return true;
    }
    return false;
}

// The entity tags and gzip forms are made by the build; a slip there would send a wrong tag
// (stale copies kept for ever) or a gzip body that decodes to other bytes.
TEST(BuiltInFolders, DigestsAndGzipFormsMatchTheBytes) {
    std::size_t compressed = 0;
    for (const auto folder : {generated::english_table(), generated::shared_table()}) {
        for (const auto& file : folder) {
            // The stored digest is the first 32 of the 64 hex digits of SHA-256, which is 16
            // bytes. A change in that length has to be made in the build and here together.
            EXPECT_EQ(file.digest, hex_of(sha256(file.bytes)).substr(0, 32)) << file.name;
            if (file.gzip.empty()) {
                // Only a text file whose gzip form would not be smaller goes without one.
                if (is_text_asset(file.name)) EXPECT_LT(file.bytes.size(), 512u) << file.name;
                continue;
            }
            ++compressed;
            EXPECT_TRUE(is_text_asset(file.name)) << file.name;
            // A gzip form that is no smaller must not be stored at all.
            EXPECT_LT(file.gzip.size(), file.bytes.size()) << file.name;
            const auto plain = http::decode_body("gzip", std::string(file.gzip), 16 << 20);
            ASSERT_TRUE(plain) << file.name;
            // Compared inside EXPECT_TRUE so that a failure prints the file name and not two whole
            // files.
            EXPECT_TRUE(*plain == file.bytes) << file.name;
        }
    }
    // Without this floor the test would pass if the build stopped making gzip forms for small
    // files, as the loop would then skip them.
    EXPECT_GT(compressed, 30u);
    const auto sheet_library = embedded_asset("static/js/xlsx.full.min.js");
    ASSERT_TRUE(sheet_library);
    // The large script must shrink to less than half, which a gzip form merely stored without
    // compression would not.
    EXPECT_LT(sheet_library->gzip.size() * 2, sheet_library->bytes.size());
    // Files of the other folders are not served as static files: nothing to compress.
    for (const auto& file : generated::translations_table()) EXPECT_TRUE(file.gzip.empty());
}

TEST(Favicon, IsAnIconHoldingTheLogo) {
    const auto icon = embedded_logo_file("favicon.ico");
    const auto logo = embedded_logo_file("logo.png");
    ASSERT_TRUE(icon && logo);
    // ICONDIR: reserved 0, type 1, one entry; the entry: 0 x 0 meaning 256, its size and offset.
    EXPECT_EQ(icon->bytes.substr(0, 6), std::string_view("\0\0\1\0\1\0", 6));
    EXPECT_EQ(icon->bytes.substr(6, 2), std::string_view("\0\0", 2));
    // Both numbers are little-endian. 4e 04 is 0x044E, or 1102, the size of logo.png; 0x16 is 22,
    // the 6-byte header plus one 16-byte entry, which is where the image begins.
    EXPECT_EQ(icon->bytes.substr(14, 8), std::string_view("\x4e\x04\0\0\x16\0\0\0", 8));
    // The icon holds the PNG unchanged up to its end, so a new logo needs a new icon as well.
    EXPECT_EQ(icon->bytes.substr(22), logo->bytes);
}

// Only the end of the name counts and the dot belongs to it: .js.txt is not a script and css alone
// is not a style sheet. Endings outside the list, among them .htm, .webp and .json, fall back to
// the general binary type, although .map is given as JSON.
TEST(AssetContentType, ByEndingWithAsciiCaseIgnored) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"templates/index.html", "text/html; charset=utf-8"},
        {"INDEX.HTML", "text/html; charset=utf-8"},
        {"static/js/auth.js", "application/javascript; charset=utf-8"},
        {"STYLE.CSS", "text/css; charset=utf-8"},
        {"icons/add.svg", "image/svg+xml"},
        {"custom_ab12.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"favicon.ico", "image/x-icon"},
        {"fa-solid-900.woff2", "font/woff2"},
        {"f.woff", "font/woff"},
        {"f.TTF", "font/ttf"},
        {"bootstrap.min.css.map", "application/json"},
        {"app.apk", "application/vnd.android.package-archive"},
        {"page.htm", "application/octet-stream"},
        {"icon.webp", "application/octet-stream"},
        {"en.json", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"", "application/octet-stream"},
        {".js.txt", "application/octet-stream"},
        {"css", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(asset_content_type(name), type) << name;
}

// The name and the size appear twice each, once for the description and once for the bytes, so
// that the two cannot drift apart. All of them change when the package is replaced.
TEST(AppPackage, NameSizeAndZipMagic) {
    const auto info = app_package_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_name, "tabulononline_v4.6.21_4621.apk");
    EXPECT_EQ(info->size, 5'216'453u);
    const auto bytes = app_package_bytes("tabulononline_v4.6.21_4621.apk");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 5'216'453u);
    EXPECT_TRUE(bytes->starts_with("PK\x03\x04"));
    // The end-of-central-directory record closes a single-entry archive.
    EXPECT_EQ(bytes->substr(bytes->size() - 22, 4), "PK\x05\x06");
    // The name must match in full: a neighbouring version, other letter case, a leading slash, a
    // missing ending and an empty name all get nothing.
    for (const std::string_view other :
         {"tabulononline_v4.6.20_4620.apk", "TabulonOnline_v4.6.21_4621.apk",
          "/tabulononline_v4.6.21_4621.apk", "tabulononline_v4.6.21_4621", ""}) {
        EXPECT_FALSE(app_package_bytes(other)) << other;
    }
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. The caller must make sure that at + 3
// lies inside the view, because the index is not checked. The cast keeps a byte of 80 or above
// from filling the upper bits with ones.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(Logo, IsA256SquarePngOfTheBuiltInSize) {
    const auto logo = embedded_logo_file("logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->bytes.size(), 1102u);
    EXPECT_TRUE(logo->bytes.starts_with("\x89PNG\r\n\x1a\n"));
    // A PNG starts with 8 signature bytes and a 4-byte chunk length, so the first chunk type is at
    // 12, the width at 16 and the height at 20.
    EXPECT_EQ(logo->bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(logo->bytes, 16), 256u);
    EXPECT_EQ(big_endian(logo->bytes, 20), 256u);
}

// The order matters to the test below: it names each pair of equal drawings by the earlier icon
// first, so moving department ahead of company would turn that pair round.
constexpr std::string_view kIconNames[] = {
    "add",
    "alarm",
    "analytics",
    "archive",
    "bank",
    "bookmark",
    "calendar",
    "chart_area",
    "chart_bar",
    "chart_doughnut",
    "chart_gauge",
    "chart_line",
    "chart_pie",
    "chart_radar",
    "chart_scatter",
    "chat",
    "check",
    "clock",
    "close",
    "cloud",
    "cloud_download",
    "cloud_upload",
    "code",
    "coins",
    "company",
    "credit_card",
    "database",
    "delete",
    "department",
    "document",
    "dollar",
    "download",
    "edit",
    "emoji",
    "error",
    "favorite",
    "file_excel",
    "file_pdf",
    "file_word",
    "filter",
    "flag",
    "folder",
    "gear",
    "group",
    "help",
    "history",
    "home",
    "info",
    "info_circle",
    "key",
    "label",
    "link",
    "location",
    "lock",
    "mail",
    "map",
    "message",
    "navigation",
    "notification",
    "percent",
    "person",
    "phone",
    "piggy_bank",
    "price_tag",
    "print",
    "quiz",
    "refresh",
    "remove",
    "report",
    "save",
    "schedule",
    "search",
    "settings",
    "share",
    "star",
    "storage",
    "success",
    "support",
    "sync",
    "table",
    "team",
    "terminal",
    "thumb_up",
    "timer",
    "trending_down",
    "trending_up",
    "upload",
    "user",
    "users",
    "visibility",
    "wallet",
    "warning",
    "yuan",
};

TEST(BuiltInIcons, NinetyThreeInOneFormSevenPairsAlike) {
    static_assert(std::size(kIconNames) == 93);
    std::map<std::string, std::string> by_drawing;  // drawing -> first icon showing it
    std::set<std::pair<std::string, std::string>> alike;
    std::size_t icons_in_folder = 0;
    for (const auto& file : generated::shared_table()) {
        if (file.name.starts_with("static/icons/")) ++icons_in_folder;
    }
    // Together with the lookups below this ties list and folder both ways: a listed icon that is
    // missing fails there, and an extra icon in the folder fails here.
    EXPECT_EQ(icons_in_folder, 93u);
    for (const auto name : kIconNames) {
        const auto icon = serve_embedded_asset("static/icons/" + std::string(name) + ".svg");
        ASSERT_TRUE(icon) << name;
        EXPECT_EQ(icon->content_type, "image/svg+xml");
        const std::string svg(icon->file.bytes);
        EXPECT_TRUE(
            svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                            "fill=\"currentColor\"><path d=\""))
            << name;
        EXPECT_TRUE(svg.ends_with("\"/></svg>\n")) << name;
        std::size_t paths = 0;
        // Searching on from at + 1 steps past the tag just found; from at itself the loop would
        // find the same one for ever.
        for (std::size_t at = svg.find("<path"); at != std::string::npos;
             at = svg.find("<path", at + 1))
            ++paths;
        EXPECT_EQ(paths, 1u) << name;
        // emplace leaves an existing entry alone and returns it, so first->second is the icon that
        // showed this drawing earlier. A name listed twice would also surface here, paired with
        // itself.
        const auto [first, inserted] = by_drawing.emplace(svg, std::string(name));
        if (!inserted) alike.emplace(first->second, std::string(name));
    }
    const std::set<std::pair<std::string, std::string>> pairs = {
        {"company", "department"}, {"dollar", "yuan"},  {"gear", "settings"},
        {"info", "info_circle"},   {"location", "map"}, {"person", "user"},
        {"team", "users"},
    };
    // The whole set is compared, so an eighth pair fails just as a pair that no longer matches
    // does.
    EXPECT_EQ(alike, pairs);
    EXPECT_FALSE(serve_embedded_asset("static/icons/Add.svg"));
}

}  // namespace
}  // namespace tbn::assets
