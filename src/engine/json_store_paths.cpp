// The store operations on the files of the data folder.
#include "engine/alias_manager.h"
#include "engine/param_cache.h"

namespace tbn::engine {

// The param cache overloads below all take their file from here, so a new name moves reading,
// storing and removing together. The path is only composed; no folder is created.
std::filesystem::path param_cache_path(const store::DataDirs& dirs) {
    return dirs.data / "param_cache.json";
}
// Likewise the one source of the alias file's path for the overloads below.
std::filesystem::path alias_store_path(const store::DataDirs& dirs) {
    return dirs.data / "marker_aliases.json";
}

// Returns plain JSON rather than a Result, so a caller gets no separate error to test.
nlohmann::ordered_json load_cached_params(const store::DataDirs& dirs, std::string_view key) {
    return load_cached_params(param_cache_path(dirs), key);
}
Result<> store_cached_params(const store::DataDirs& dirs, std::string_view key,
                             const nlohmann::ordered_json& values) {
    return store_cached_params(param_cache_path(dirs), key, values);
}
// An absent key is passed on as it is; the overload taking a path gives it its meaning.
Result<> remove_cached_params(const store::DataDirs& dirs, std::optional<std::string_view> key) {
    return remove_cached_params(param_cache_path(dirs), key);
}

Result<AliasMap> load_alias_map(const store::DataDirs& dirs) {
    return load_alias_map(alias_store_path(dirs));
}
std::optional<nlohmann::ordered_json> find_alias_entry(const store::DataDirs& dirs,
                                                       std::string_view name) {
    return find_alias_entry(alias_store_path(dirs), name);
}
Result<> put_alias_entry(const store::DataDirs& dirs, std::string_view name,
                         std::string_view expansion) {
    return put_alias_entry(alias_store_path(dirs), name, expansion);
}
Result<> put_alias_entries(const store::DataDirs& dirs, const AliasWrites& entries) {
    return put_alias_entries(alias_store_path(dirs), entries);
}
// Three outcomes reach the caller: an error, true or false. Test the Result before the bool inside
// it.
Result<bool> put_alias_entry(const store::DataDirs& dirs, std::string_view name,
                             std::string_view expansion, AliasPut mode) {
    return put_alias_entry(alias_store_path(dirs), name, expansion, mode);
}
Result<bool> remove_alias_entry(const store::DataDirs& dirs, std::string_view name) {
    return remove_alias_entry(alias_store_path(dirs), name);
}
// Returns a plain string, so no failure can be told from the result type.
std::string expand_marker_aliases(const store::DataDirs& dirs, std::string_view text) {
    return expand_marker_aliases(alias_store_path(dirs), text);
}

}  // namespace tbn::engine
