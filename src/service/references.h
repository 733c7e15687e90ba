// What a delete does about rows of another table that still name the record: it is refused
// while they exist, or it removes them with the record. Stateless.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace tbn::service {

enum class Referencing { BlocksDelete, DeletedWith };

// Refused with `format` filled with the count (one "{}") when it is above 0; a failed count is
// the database failure.
Result<> refuse_while_referenced(const Result<std::int64_t>& count, std::string_view format);

// Deletes a record as `referencing` says: `delete_alone` once `count` finds no rows naming it
// (refused with `format` while it does), or `delete_with_rows`. Called under the caller's lock.
template <class Count, class Delete, class DeleteWithRows>
Result<> delete_referenced(Referencing referencing, Count count, std::string_view format,
                           Delete delete_alone, DeleteWithRows delete_with_rows) {
    if (referencing == Referencing::BlocksDelete) {
        if (auto free = refuse_while_referenced(count(), format); !free) return free;
    }
    const Result<> deleted =
        referencing == Referencing::DeletedWith ? delete_with_rows() : delete_alone();
    if (!deleted) return database_failure(deleted.error());
    return {};
}

}  // namespace tbn::service
