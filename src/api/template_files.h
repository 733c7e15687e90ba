// What the template routes share: the request's template id and user, the owner check under
// the lock, the template row object, the allowed extensions and kinds, and the stored names.
// Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/handler.h"
#include "auth/users.h"
#include "engine/marker_parser.h"
#include "engine/report_files.h"
#include "store/db.h"

namespace tbn::api {

// The path's "tpl_id" and the signed-in user.
struct TemplateRequest {
    std::int64_t id = 0;
    const AuthUser& user;
};

// 404 "Template not found" unless the row exists and the user owns it or is a superuser.
std::expected<void, ApiError> check_template_access(Db& db, const TemplateRequest& target);
// Takes the lock and keeps it when `check_template_access` passes.
std::expected<DbGuard, ApiError> lock_template(AppState& state, const TemplateRequest& target);

// The 13-column row object; a failure is the database's error.
Result<Json> read_template_row(Db& db, std::int64_t id);

// "." and the lower-cased extension, or "" without one.
std::string dotted_extension(std::string_view file_name);
using engine::is_allowed_template_extension;
using engine::kExtensionRefusal;

// "docx", "text" or "excel", and the word the messages use for it.
std::string_view template_kind(std::string_view file_name);
std::string_view template_kind_word(std::string_view kind);

}  // namespace tbn::api
