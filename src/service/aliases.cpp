/*
 * Carries out alias changes by handing each one to the engine's alias store and turning its answer
 * into a result. The store calls say whether the name was in the state the change needs, and
 * `changed_or` makes a success, a refusal or a failure of that. The texts and the choice of error
 * kind are made here, while reading and expanding pass straight through.
 */
#include "service/aliases.h"

#include "engine/alias_manager.h"

namespace tbn::service {
namespace {

std::string alias_text(std::string_view name) {
    return "Alias '" + std::string(name) + "'";
}

// Whether the store held what the change needed; else refused with `kind` and `missing`.
Result<> changed_or(Result<bool> changed, ErrorKind kind, std::string_view name,
                    std::string_view missing) {
    // The order matters: a failed write has no bool to read, so it must leave before the
    // dereference below.
    if (!changed) return fail("Alias store write failed: " + changed.error().message);
    // A false answer is no store error: with `OnlyNew` it means the name is taken, with
    // `OnlyExisting` that it is absent.
    if (!*changed) return fail(kind, alias_text(name) + std::string(missing));
    return {};
}

}  // namespace

Json alias_list(const store::DataDirs& dirs) {
    auto aliases = engine::load_alias_map(dirs);
    return aliases ? *std::move(aliases) : Json::object();
}

Result<> create_alias(const store::DataDirs& dirs, std::string_view name,
                      std::string_view expansion) {
    return changed_or(engine::put_alias_entry(dirs, name, expansion, engine::AliasPut::OnlyNew),
                      ErrorKind::Refused, name, " already exists");
}

Result<> update_alias(const store::DataDirs& dirs, std::string_view name,
                      std::string_view expansion) {
    return changed_or(
        engine::put_alias_entry(dirs, name, expansion, engine::AliasPut::OnlyExisting),
        ErrorKind::NotFound, name, " not found");
}

Result<> delete_alias(const store::DataDirs& dirs, std::string_view name) {
    return changed_or(engine::remove_alias_entry(dirs, name), ErrorKind::NotFound, name,
                      " not found");
}

std::string expand_aliases(const store::DataDirs& dirs, std::string_view text) {
    return engine::expand_marker_aliases(dirs, text);
}

}  // namespace tbn::service
