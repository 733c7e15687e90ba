#include "service/param_cache.h"

#include <cstdint>
#include <optional>
#include <string>

#include "service/record_use.h"
#include "store/record_owners.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// The id a key spells exactly as report runs and pages write it ("12", "ds_12"), or none.
std::optional<std::int64_t> canonical_id(std::string_view digits) {
    const auto id = read_int_text(digits);
    if (!id || std::to_string(*id) != digits) return std::nullopt;
    return id;
}

}  // namespace

Result<bool> may_use_cache_key(store::SharedDb& shared, const store::AuthUser& user,
                               std::string_view key) {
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
    auto db = store::lock_db(shared);
    const auto owner = store::record_owner(db, kind, *id);
    if (!owner) return database_failure(owner.error());
    return !*owner || may_use_record(user, **owner);
}

}  // namespace tbn::service
