#include "api/app/messages.h"

#include "api/app/app_access.h"
#include "api/app/messages_table.h"

namespace tbn::api {
namespace {

// The caller and the name the query string sends for them.
std::expected<std::string, ApiError> caller_from_query(AppState& state,
                                                       const http::Request& request) {
    auto caller = authenticated_app_user(state, request);
    if (!caller) return std::unexpected(caller.error());
    return own_username(*caller, request.query("username"));
}

}  // namespace

ApiResult list_messages(AppState& state, http::Request& request) {
    auto username = caller_from_query(state, request);
    if (!username) return std::unexpected(username.error());
    auto db = lock_db(*state.db);
    auto messages = query_message_list(*db, *username);
    if (!messages) return db_error(messages.error());
    return json_response(*messages);
}

ApiResult count_unread_messages(AppState& state, http::Request& request) {
    auto username = caller_from_query(state, request);
    if (!username) return std::unexpected(username.error());
    auto db = lock_db(*state.db);
    auto count = count_unread_for(*db, *username);
    if (!count) return db_error(count.error());
    return json_response(Json{{"count", *count}});
}

ApiResult send_message(AppState& state, http::Request& request) {
    auto caller = authenticated_app_user(state, request);
    if (!caller) return std::unexpected(caller.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto sender = own_username(*caller, text_member(*body, "sender"));
    if (!sender) return std::unexpected(sender.error());
    MessageDraft draft{text_member(*body, "title").value_or(""),
                       text_member(*body, "content").value_or(""),
                       text_member(*body, "msg_type").value_or("info"), *sender};
    if (draft.title.empty()) return api_error(400, "Title cannot be empty");
    const auto target = text_member(*body, "target_user");

    auto db = lock_db(*state.db);
    auto sent = !target || *target == "all" ? broadcast_message(*db, draft)
                                            : insert_message(*db, draft, *target);
    if (!sent) return db_error(sent.error());
    return json_response(Json{{"success", true}});
}

ApiResult mark_message_read(AppState& state, http::Request& request) {
    auto caller = authenticated_app_user(state, request);
    if (!caller) return std::unexpected(caller.error());
    auto db = lock_db(*state.db);
    // Someone else's message answers like a missing one.
    auto marked =
        mark_read_by(*db, int_param(request, "msg_id"), caller->username, caller->is_superuser);
    if (!marked) return db_error(marked.error());
    if (*marked == 0) return api_error(404, "Message not found");
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
