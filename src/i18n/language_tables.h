// The built-in translation tables ("en", "zh"), parsed once per process on first use and shared
// read-only afterwards; every lookup hands back its own copy. Any thread.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::i18n {

using LanguageMap = std::map<std::string, nlohmann::ordered_json, std::less<>>;

// "zh" then "en", each read through `read_file` (the code and ".json"); a file that is missing
// or does not parse leaves its code out.
LanguageMap load_language_tables(
    const std::function<std::optional<std::string>(std::string_view)>& read_file);

// The code's table; any other code gets the Chinese one, and an empty object when none loaded.
nlohmann::ordered_json language_table_from(const LanguageMap& map, std::string_view code);

// The same on the map built from the built-in translations folder.
nlohmann::ordered_json get_language_table(std::string_view code);

}  // namespace tbn::i18n
