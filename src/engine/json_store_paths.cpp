// The store operations on the files of the data folder.
#include "store/data_dirs.h"
#include "engine/alias_manager.h"
#include "engine/param_cache.h"

namespace tbn::engine {

std::filesystem::path param_cache_path() {
    return data_dirs().data / "param_cache.json";
}
std::filesystem::path alias_store_path() {
    return data_dirs().data / "marker_aliases.json";
}

nlohmann::ordered_json load_cached_params(std::string_view key) {
    return load_cached_params(param_cache_path(), key);
}
Result<> store_cached_params(std::string_view key, const nlohmann::ordered_json& values) {
    return store_cached_params(param_cache_path(), key, values);
}
Result<> remove_cached_params(std::optional<std::string_view> key) {
    return remove_cached_params(param_cache_path(), key);
}

Result<AliasMap> load_alias_map() {
    return load_alias_map(alias_store_path());
}
std::optional<nlohmann::ordered_json> find_alias_entry(std::string_view name) {
    return find_alias_entry(alias_store_path(), name);
}
Result<> put_alias_entry(std::string_view name, std::string_view expansion) {
    return put_alias_entry(alias_store_path(), name, expansion);
}
Result<> put_alias_entries(const AliasWrites& entries) {
    return put_alias_entries(alias_store_path(), entries);
}
Result<bool> put_alias_entry(std::string_view name, std::string_view expansion, AliasPut mode) {
    return put_alias_entry(alias_store_path(), name, expansion, mode);
}
Result<bool> remove_alias_entry(std::string_view name) {
    return remove_alias_entry(alias_store_path(), name);
}
std::string expand_marker_aliases(std::string_view text) {
    return expand_marker_aliases(alias_store_path(), text);
}

}  // namespace tbn::engine
