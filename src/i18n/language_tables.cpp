/*
 * Reads the translation files into one map by language code and answers lookups from it. A lookup
 * falls from the asked code to "zh" and then to an empty object, so it yields a JSON value even
 * when nothing loaded.
 */
#include "i18n/language_tables.h"

#include "assets/embedded_files.h"

namespace tbn::i18n {

LanguageMap load_language_tables(
    const std::function<std::optional<std::string>(std::string_view)>& read_file) {
    LanguageMap map;
    for (const std::string code : {"zh", "en"}) {
        const auto text = read_file(code + ".json");
        if (!text) continue;
        // With exceptions switched off, bad JSON comes back as a discarded value, which the next
        // line drops.
        auto table = nlohmann::ordered_json::parse(*text, nullptr, false);
        if (!table.is_discarded()) map.emplace(code, std::move(table));
    }
    return map;
}

nlohmann::ordered_json language_table_from(const LanguageMap& map, std::string_view code) {
    if (auto it = map.find(code); it != map.end()) return it->second;
    if (auto it = map.find("zh"); it != map.end()) return it->second;
    return nlohmann::ordered_json::object();
}

nlohmann::ordered_json get_language_table(std::string_view code) {
    // A function-local static: built once, and workers arriving meanwhile wait for it.
    static const LanguageMap map = load_language_tables([](std::string_view name) {
        auto file = assets::embedded_i18n_file(name);
        return file ? std::optional<std::string>(file->bytes) : std::nullopt;
    });
    return language_table_from(map, code);
}

}  // namespace tbn::i18n
