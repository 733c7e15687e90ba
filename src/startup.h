// Start-up pieces that main composes: the command line, the listening settings and the banner.
// Pure functions, so that tests can drive them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace tbn {

inline constexpr std::string_view kProductName = "Tabulon Online";
inline constexpr std::string_view kVersion = "2.4.0.13";
inline constexpr std::string_view kDefaultHost = "0.0.0.0";
inline constexpr std::uint16_t kDefaultPort = 12315;

struct CommandLine {
    bool seed_demo = false;
    bool help = false;
    std::string host;
    std::uint16_t port = kDefaultPort;
};

// "+8080" and "8080" are ports; "-1", "65536", "", " 80" are not.
std::optional<std::uint16_t> parse_port_text(std::string_view text);
// TBN_WEB_HOST and TBN_WEB_PORT, or the defaults.
std::string web_host_setting(const platform::Environment& env);
std::uint16_t web_port_setting(const platform::Environment& env);
// `host` and `port` are the environment's values the options override.
CommandLine parse_command_line(const std::vector<std::string>& args, std::string host,
                               std::uint16_t port);
std::string usage_text();
std::string banner_text();
// The stem of a path's last component; empty when there is none or it is not valid UTF-8.
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace tbn
