#include "service/record_use.h"

namespace tbn::service {

bool may_use_record(const AuthUser& user, std::int64_t owner_id) {
    return user.is_superuser || owner_id == 0 || owner_id == user.id;
}

bool can_use_record(Db& db, const AuthUser& user, store::OwnedRecord kind, std::int64_t id) {
    const auto owner = store::record_owner(db, kind, id);
    return owner && may_use_record(user, *owner);
}

bool may_change_record(const AuthUser& user, std::int64_t owner_id) {
    return user.is_superuser || (owner_id != 0 && owner_id == user.id);
}

bool can_change_record(Db& db, const AuthUser& user, store::OwnedRecord kind, std::int64_t id) {
    const auto owner = store::record_owner(db, kind, id);
    return owner && may_change_record(user, *owner);
}

}  // namespace tbn::service
