#include "api/param_cache_api.h"

#include "api/record_access.h"
#include "api/record_statements.h"
#include "engine/param_cache.h"
#include "engine/param_cache_bounds.h"
#include "store/record_owners.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// The id a key spells exactly as report runs and pages write it ("12", "ds_12"), or none.
std::optional<std::int64_t> canonical_id(std::string_view digits) {
    const auto id = read_int_text(digits);
    if (!id || std::to_string(*id) != digits) return std::nullopt;
    return id;
}

// False when the key names a record that exists and the user may not use. Takes the lock.
Result<bool> may_use_key(AppState& state, const AuthUser& user, std::string_view key) {
    if (user.is_superuser) return true;
    auto kind = store::OwnedRecord::Template;
    std::optional<std::int64_t> id;
    if (key.starts_with("ds_")) {
        kind = store::OwnedRecord::Dataset;
        id = canonical_id(key.substr(3));
    } else {
        id = canonical_id(key);
    }
    if (!id) return true;
    auto db = lock_db(*state.db);
    const auto owner = store::record_owner(db, kind, *id);
    if (!owner) return std::unexpected(owner.error());
    return !*owner || may_use_record(user, **owner);
}

std::unexpected<ApiError> cache_error(const Error& error) {
    return api_error(500, "Parameter cache write failed: " + error.message);
}

constexpr std::string_view kRefused = "Insufficient permissions";

}  // namespace

ApiResult save_param_cache(AppState& state, const AuthUser& caller, PathIds,
                           http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto key = string_member(*body, "template_id");
    const Json* params = find_member(*body, "params");
    const auto usable = may_use_key(state, caller, key);
    if (!usable) return db_error(usable.error());
    if (!*usable) return api_error(403, std::string(kRefused));
    static const Json kNoValues = Json::object();
    const Json& values = params && params->is_object() ? *params : kNoValues;
    if (auto refusal = engine::cache_entry_refusal(key, values)) {
        return api_error(413, *std::move(refusal));
    }
    auto stored = engine::store_cached_params(state.dirs, key, values);
    if (!stored) return cache_error(stored.error());
    return message_reply("Cached successfully");
}

ApiResult get_param_cache(AppState& state, const AuthUser& caller, PathIds,
                          http::Request& request) {
    const auto key = request.param("template_id");
    const auto usable = may_use_key(state, caller, key);
    if (!usable) return db_error(usable.error());
    if (!*usable) return data_reply(Json::object());
    return data_reply(engine::load_cached_params(state.dirs, key));
}

ApiResult clear_param_cache(AppState& state, const AuthUser& caller, PathIds,
                            http::Request& request) {
    const auto key = request.param("template_id");
    const auto usable = may_use_key(state, caller, key);
    if (!usable) return db_error(usable.error());
    if (!*usable) return api_error(403, std::string(kRefused));
    auto removed = engine::remove_cached_params(state.dirs, key);
    if (!removed) return cache_error(removed.error());
    return message_reply("Cleared successfully");
}

}  // namespace tbn::api
