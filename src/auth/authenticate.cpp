#include "auth/authenticate.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "auth/token.h"

namespace tbn {
namespace {

constexpr std::string_view kBearer = "Bearer ";

constexpr std::string_view kLoadUserSql =
    "SELECT u.id,u.username,u.display_name,u.password_hash,u.role_id,u.is_active,u.is_superuser,"
    "COALESCE(r.display_name,''),COALESCE(r.permissions,'[]') FROM users u LEFT JOIN roles r ON "
    "r.id=u.role_id WHERE u.id=?1";

// A role's permission list; anything but an array of strings reads as no permissions.
std::vector<std::string> parse_permissions(std::string_view text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// NULLs and values of another storage class are errors, as the row is unreadable then.
Result<> check_column_types(const Statement& row) {
    static constexpr std::array<int, 9> kTypes = {SQLITE_INTEGER, SQLITE_TEXT,    SQLITE_TEXT,
                                                  SQLITE_TEXT,    SQLITE_INTEGER, SQLITE_INTEGER,
                                                  SQLITE_INTEGER, SQLITE_TEXT,    SQLITE_TEXT};
    for (int i = 0; i < static_cast<int>(kTypes.size()); ++i) {
        if (row.type(i) != kTypes[static_cast<std::size_t>(i)]) {
            return fail("Invalid column type at index " + std::to_string(i) + ": " +
                        row.column_name(i));
        }
    }
    return {};
}

AuthUser user_from_row(const Statement& row) {
    return AuthUser{.id = row.int64(0),
                    .username = row.text(1),
                    .display_name = row.text(2),
                    .password_hash = row.text(3),
                    .role_id = row.int64(4),
                    .is_active = row.int64(5) != 0,
                    .is_superuser = row.int64(6) != 0,
                    .role_name = row.text(7),
                    .permissions = parse_permissions(row.text(8))};
}

bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

enum class Failure { no_token, invalid_token, no_user };

// The steps shared by `authenticate` and `extract_bearer_token`.
std::expected<AuthUser, Failure> user_of_request(const http::Request& request, SharedDb& shared,
                                                 bool trim_token) {
    const auto header = request.header("authorization");
    if (header.empty() || !is_header_text(header) || !header.starts_with(kBearer)) {
        return std::unexpected(Failure::no_token);
    }
    auto token = header.substr(kBearer.size());
    if (trim_token) token = trim_blanks(token);
    const auto claims = verify_token(token);
    if (!claims) return std::unexpected(Failure::invalid_token);
    const auto id = parse_int64_strict(claims->sub);
    if (!id) return std::unexpected(Failure::invalid_token);

    auto user = [&] {
        auto db = lock_db(shared);
        return load_auth_user(*db, *id);
    }();
    if (!user || !user->is_active) return std::unexpected(Failure::no_user);
    return *std::move(user);
}

}  // namespace

Result<AuthUser> load_auth_user(Db& db, std::int64_t id) {
    auto statement = db.prepare(kLoadUserSql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all({id}); !bound) return std::unexpected(bound.error());
    const auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return fail("Query returned no rows");
    if (auto typed = check_column_types(*statement); !typed) return std::unexpected(typed.error());
    return user_from_row(*statement);
}

Result<AuthUser> find_user_id_by_username(Db& db, std::string_view username) {
    auto statement = db.prepare("SELECT id FROM users WHERE username=?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all({std::string(username)}); !bound) {
        return std::unexpected(bound.error());
    }
    const auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return fail("Query returned no rows");
    if (statement->type(0) != SQLITE_INTEGER) return fail("Invalid column type at index 0: id");
    const auto id = statement->int64(0);
    return load_auth_user(db, id);
}

std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request) {
    auto user = user_of_request(request, *state.db, true);
    if (user) return *std::move(user);
    switch (user.error()) {
        case Failure::no_token:
            return api::api_error(401, "No authentication token provided");
        case Failure::invalid_token:
            return api::api_error(401, "Invalid authentication token");
        case Failure::no_user:
            break;
    }
    return api::api_error(401, "User not found or disabled");
}

std::optional<AuthUser> extract_bearer_token(const http::Request& request, SharedDb& db) {
    auto user = user_of_request(request, db, false);
    if (!user) return std::nullopt;
    return *std::move(user);
}

std::vector<std::string> effective_permissions(const AuthUser& user) {
    if (!user.is_superuser) return user.permissions;
    return {kSuperuserPermissions.begin(), kSuperuserPermissions.end()};
}

std::expected<void, api::ApiError> require_permission(const AuthUser& user,
                                                      std::string_view permission) {
    if (user.is_superuser || std::find(user.permissions.begin(), user.permissions.end(),
                                       permission) != user.permissions.end()) {
        return {};
    }
    return api::api_error(403, "Insufficient permissions");
}

}  // namespace tbn
