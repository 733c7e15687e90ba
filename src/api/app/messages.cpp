#include "api/app/messages.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "store/messages.h"

namespace tbn::api {
namespace {

// The caller and the name the query string sends for them.
std::expected<std::string, ApiError> caller_from_query(const AuthUser& caller,
                                                       const http::Request& request) {
    return own_username(caller, request.query("username"));
}

Json nullable_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The app's message object; `sent` marks what the caller sent.
Json message_item(const store::MessageRecord& message, const std::string& username) {
    return Json{{"id", message.id},
                {"title", message.title},
                {"content", message.content},
                {"msg_type", message.msg_type},
                {"is_read", message.is_read ? 1 : 0},
                {"target_user", nullable_text(message.target_user)},
                {"sender", nullable_text(message.sender)},
                {"sent", !username.empty() && message.sender == username},
                {"created_at", message.created_at}};
}

}  // namespace

ApiResult list_messages(AppState& state, const AuthUser& caller, PathIds, http::Request& request) {
    auto username = caller_from_query(caller, request);
    if (!username) return std::unexpected(username.error());
    auto db = lock_db(*state.db);
    auto messages = store::list_messages_for(db, *username);
    if (!messages) return db_error(messages.error());
    Json items = Json::array();
    for (const auto& message : *messages) items.push_back(message_item(message, *username));
    return json_response(items);
}

ApiResult count_unread_messages(AppState& state, const AuthUser& caller, PathIds,
                                http::Request& request) {
    auto username = caller_from_query(caller, request);
    if (!username) return std::unexpected(username.error());
    auto db = lock_db(*state.db);
    auto count = store::count_unread_for(db, *username);
    if (!count) return db_error(count.error());
    return json_response(Json{{"count", *count}});
}

ApiResult send_message(AppState& state, const AuthUser& caller, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto sender = own_username(caller, optional_string_member(*body, "sender"));
    if (!sender) return std::unexpected(sender.error());
    store::MessageDraft draft{string_member(*body, "title"), string_member(*body, "content"),
                              string_member(*body, "msg_type", "info"), *sender};
    if (draft.title.empty()) return api_error(400, "Title cannot be empty");
    const auto target = optional_string_member(*body, "target_user");

    auto db = lock_db(*state.db);
    auto sent = !target || *target == "all" ? store::broadcast_message(db, draft)
                                            : store::insert_message(db, draft, *target);
    if (!sent) return db_error(sent.error());
    return json_response(Json{{"success", true}});
}

ApiResult mark_message_read(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    auto db = lock_db(*state.db);
    // Someone else's message answers like a missing one.
    auto marked = store::mark_read_by(db, ids.id, caller.username, caller.is_superuser);
    if (!marked) return db_error(marked.error());
    if (*marked == 0) return api_error(404, "Message not found");
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
