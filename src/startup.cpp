/*
 * Settles where the server listens and builds the help and banner texts. The settings come in
 * layers: the built-in default, then the environment through web_host_setting and
 * web_port_setting, then the options, whose parser is handed the environment's values and replaces
 * them. Both port sources go through parse_port_text, so they accept the same spellings, and a
 * port that does not parse leaves the value of the layer below.
 */
#include "startup.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace tbn {

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value is at most 65535 before the next step and the
        // multiplication cannot overflow. "65536" is refused at its last digit, while "0" and
        // "00080" pass.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string web_host_setting(const platform::Environment& env) {
    return env.web_host && is_valid_utf8(*env.web_host) ? *env.web_host : std::string(kDefaultHost);
}

std::uint16_t web_port_setting(const platform::Environment& env) {
    if (!env.web_port) return kDefaultPort;
    return parse_port_text(*env.web_port).value_or(kDefaultPort);
}

CommandLine parse_command_line(const std::vector<std::string>& args, std::string host,
                               std::uint16_t port) {
    CommandLine line{.host = std::move(host), .port = port};
    // A separate pass, because the loop below stops at --help and steps over option values; the
    // flag counts wherever it stands.
    for (const auto& arg : args)
        if (arg == "--seed-demo") line.seed_demo = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            line.help = true;
            break;
        }
        bool takes_value = arg == "--host" || arg == "--port";
        // An option in last place has no value and is ignored.
        if (!takes_value || i + 1 >= args.size()) continue;
        // Advancing i consumes the value, so in "--host --help" the second word becomes the host
        // and does not ask for help.
        const std::string& value = args[++i];
        if (arg == "--host") {
            line.host = value;
        } else if (auto parsed = parse_port_text(value)) {
            line.port = *parsed;
        }
    }
    return line;
}

std::string usage_text() {
    return fmt::format(
        "{} v{} — Tabulon (Web Edition)\n"
        "\n"
        "Usage:\n"
        "  TabulonWeb [options]\n"
        "\n"
        "Server options:\n"
        "  --host <addr>   Listen address (default {}, override with TBN_WEB_HOST)\n"
        "  --port <port>   Listen port (default {}, override with TBN_WEB_PORT)\n"
        "\n"
        "Demo data:\n"
        "  --seed-demo         Seed the built-in demo data into the data directory (idempotent; "
        "a brand-new install is seeded automatically)\n"
        "\n"
        "Data directory:\n"
        "  By default uploads/ next to the executable (templates/reports/databases); override "
        "with TBN_DATA_DIR.\n"
        "  No account is pre-created on first start: use the Register tab on the login page. The "
        "first account registered becomes the Super Administrator; every later registration "
        "requires Super Administrator approval.",
        kProductName, kVersion, kDefaultHost, kDefaultPort);
}

std::string banner_text() {
    std::string rule(48, '=');
    return fmt::format("{}\n {} v{} - Web Edition\n{}\n", rule, kProductName, kVersion, rule);
}

std::string file_stem_text(const std::filesystem::path& path) {
    if (!path.has_filename()) return {};
    std::string name = path.filename().string();
    if (name == "." || name == "..") return {};
    auto dot = name.rfind('.');
    // Only the last extension goes: "a.v2.xlsx" gives "a.v2". A leading dot starts the name, so
    // ".env" stays whole.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return is_valid_utf8(stem) ? stem : std::string();
}

}  // namespace tbn
