/*
 * Checks the startup helpers that turn text into settings: port numbers, command-line options and
 * file stems. Each test runs a table of inputs against one function, and unusable input is
 * expected to give an empty result or leave the default in place.
 */
#include "startup.h"

#include <gtest/gtest.h>

namespace tbn {
namespace {

TEST(StartupPort, PortTextRule) {
    // One leading plus and leading zeros are allowed. 65535 is the highest port, as 65536 no
    // longer fits 16 bits.
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {{"8080", 8080},         {"+8080", 8080},         {"0", 0},
                 {"65535", 65535},       {"65536", std::nullopt}, {"-1", std::nullopt},
                 {"", std::nullopt},     {"80 80", std::nullopt}, {"+", std::nullopt},
                 {"++80", std::nullopt}, {"000080", 80}};
    for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << c.text;
}

TEST(StartupCommandLine, WalkOfOptions) {
    // The walk starts from the defaults h and 9. A bad or missing port leaves the value reached so
    // far, so 8080 followed by abc stays 8080. --host takes the next argument even if it looks
    // like an option, and the last host given wins.
    struct Case {
        std::vector<std::string> args;
        bool help, seed;
        std::string host;
        std::uint16_t port;
    } cases[] = {
        {{"tbn", "--port", "8080", "--port", "abc"}, false, false, "h", 8080},
        {{"tbn", "--port", "abc"}, false, false, "h", 9},
        {{"tbn", "--port"}, false, false, "h", 9},
        {{"tbn", "--host", "--help"}, false, false, "--help", 9},
        {{"tbn", "--help", "--seed-demo"}, true, true, "h", 9},
        {{"tbn", "--port=8080", "x"}, false, false, "h", 9},
        {{"tbn", "--host", "a", "--host", "b", "-h"}, true, false, "b", 9},
    };
    for (const auto& c : cases) {
        auto line = parse_command_line(c.args, "h", 9);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.seed_demo, c.seed);
        EXPECT_EQ(line.host, c.host);
        EXPECT_EQ(line.port, c.port);
    }
}

TEST(StartupText, FileStem) {
    // Just the last extension is cut, and a leading dot starts no extension. A path that is not
    // valid UTF-8 gives an empty stem.
    struct Case {
        const char* path;
        const char* stem;
    } cases[] = {{"dir/report.xlsx", "report"},
                 {"a.b.c", "a.b"},
                 {".env", ".env"},
                 {"noext", "noext"},
                 {"x/..", ""},
                 {"/", ""},
                 {"bad\xff.txt", ""}};
    for (const auto& c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
}

}  // namespace
}  // namespace tbn
