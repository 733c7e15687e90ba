/*
 * Decides who may touch a parameter cache entry, then hands the work to the engine's cache. A key
 * is parsed back to a template or dataset id, and the stored owner of that record settles the
 * right through `may_use_record`. Reading, saving and clearing on a user's behalf all start with
 * `may_use_cache_key`, whose database lock is released on return, before the engine is called.
 */
#include "service/param_cache.h"

#include <spdlog/spdlog.h>

#include <optional>

#include "engine/param_cache.h"
#include "engine/param_cache_bounds.h"
#include "service/record_use.h"
#include "store/record_owners.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// Both the writing and the parsing of dataset keys use this prefix, so the two cannot drift apart.
constexpr std::string_view kDatasetPrefix = "ds_";

// The id a key spells exactly as `template_cache_key` and `dataset_cache_key` write it, or none.
std::optional<std::int64_t> canonical_id(std::string_view digits) {
    const auto id = read_int_text(digits);
    // The round trip rejects other spellings of a number: were "012" read as 12, it would be
    // written back as "12", which differs, so it names no record.
    if (!id || std::to_string(*id) != digits) return std::nullopt;
    return id;
}

// Gives saving and clearing a result they can return as it is. A failed owner look-up keeps its
// own error and is not reported as Forbidden.
Result<> usable_or_refused(store::SharedDb& shared, const store::AuthUser& user,
                           std::string_view key) {
    const auto usable = may_use_cache_key(shared, user, key);
    if (!usable) return std::unexpected(usable.error());
    if (!*usable) return fail(ErrorKind::Forbidden, "Insufficient permissions");
    return {};
}

std::unexpected<Error> write_failure(const Error& error) {
    return fail("Parameter cache write failed: " + error.message);
}

}  // namespace

std::string template_cache_key(std::int64_t template_id) {
    return std::to_string(template_id);
}

std::string dataset_cache_key(std::int64_t dataset_id) {
    return std::string(kDatasetPrefix) + std::to_string(dataset_id);
}

Result<bool> may_use_cache_key(store::SharedDb& shared, const store::AuthUser& user,
                               std::string_view key) {
    if (user.is_superuser) return true;
    auto kind = store::OwnedRecord::Template;
    std::optional<std::int64_t> id;
    // "ds_12" asks for the owner of dataset 12 and "12" for that of template 12; "ds_012" leaves
    // `id` empty.
    if (key.starts_with(kDatasetPrefix)) {
        kind = store::OwnedRecord::Dataset;
        id = canonical_id(key.substr(kDatasetPrefix.size()));
    } else {
        id = canonical_id(key);
    }
    if (!id) return true;
    auto db = store::lock_db(shared);
    const auto owner = store::record_owner(db, kind, *id);
    if (!owner) return database_failure(owner.error());
    // The outer optional is empty when the look-up worked but gave no owner, and the key is then
    // open. `can_use_record` answers the same case with false.
    return !*owner || may_use_record(user, **owner);
}

Result<Json> cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                               const store::AuthUser& user, std::string_view key) {
    const auto usable = may_use_cache_key(shared, user, key);
    if (!usable) return std::unexpected(usable.error());
    // Unlike saving and clearing, reading does not report a forbidden key as an error; only a
    // failed owner look-up is one.
    if (!*usable) return Json::object();
    return engine::load_cached_params(dirs, key);
}

Result<> save_cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                                const store::AuthUser& user, std::string_view key,
                                const Json& values) {
    if (auto usable = usable_or_refused(shared, user, key); !usable) return usable;
    // Checked after the right to the key, so a forbidden key answers Forbidden whatever the size
    // of the values.
    if (auto refusal = engine::cache_entry_refusal(key, values))
        return fail(ErrorKind::TooLarge, *std::move(refusal));
    if (auto stored = engine::store_cached_params(dirs, key, values); !stored)
        return write_failure(stored.error());
    return {};
}

Result<> clear_cached_params_for(store::SharedDb& shared, const store::DataDirs& dirs,
                                 const store::AuthUser& user, std::string_view key) {
    if (auto usable = usable_or_refused(shared, user, key); !usable) return usable;
    if (auto removed = engine::remove_cached_params(dirs, key); !removed)
        return write_failure(removed.error());
    return {};
}

// Takes no user and checks no right to the template, unlike `save_cached_params_for`.
void remember_run_params(const store::DataDirs& dirs, std::int64_t template_id,
                         const Json& values) {
    if (auto stored = engine::store_cached_params(dirs, template_cache_key(template_id), values);
        !stored) {
        spdlog::warn("report run: template {}: values not cached: {}", template_id,
                     stored.error().message);
    }
}

}  // namespace tbn::service
