#include "api/template_files.h"

#include <algorithm>

#include "api/record_access.h"
#include "api/record_json.h"
#include "engine/report_files.h"
#include "store/record_lists.h"
#include "store/record_owners.h"
#include "util/ascii_text.h"
#include "util/template_kind.h"
#include "util/value.h"

namespace tbn::api {

std::expected<void, ApiError> check_template_access(Db& db, const TemplateRequest& target) {
    const auto found = store::record_owner(db, store::OwnedRecord::Template, target.id);
    if (!found) return db_error(found.error());
    const auto& owner = *found;
    if (!owner || (!target.user.is_superuser && *owner != target.user.id)) {
        return api_error(404, "Template not found");
    }
    return {};
}

std::expected<DbGuard, ApiError> lock_template(AppState& state, const TemplateRequest& target) {
    auto db = lock_db(*state.db);
    if (auto access = check_template_access(db, target); !access) {
        return std::unexpected(access.error());
    }
    return db;
}

Result<Json> read_template_row(Db& db, std::int64_t id) {
    return read_record_json(db, store::OwnedRecord::Template, id);
}

std::string dotted_extension(std::string_view file_name) {
    const auto extension = engine::file_extension(file_name);
    if (extension.empty()) return {};
    return "." + to_ascii_lower(extension);
}

std::string_view template_kind(std::string_view file_name) {
    switch (template_kind_of(file_name)) {
        case TemplateKind::Word: return "docx";
        case TemplateKind::Text: return "text";
        case TemplateKind::Excel: break;
    }
    return "excel";
}

std::string_view template_kind_word(std::string_view kind) {
    if (kind == "docx") return "Word";
    if (kind == "text") return "Text";
    return "Excel";
}

}  // namespace tbn::api
