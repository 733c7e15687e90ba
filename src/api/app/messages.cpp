/*
 * Answers the app's message requests: it settles which user name applies, calls the service and
 * shapes the result as JSON. For the list, the count and sending, the name a client sends goes
 * through `own_username` together with the signed-in caller, and an error there ends the request
 * before the service is reached. Marking read takes no name and passes the caller on.
 */
#include "api/app/messages.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "api/json_array.h"
#include "service/messages.h"
#include "util/error.h"

namespace tbn::api {
namespace {

// The caller and the name the query string sends for them.
Fallible<std::string, ApiError> caller_from_query(const store::AuthUser& caller,
                                                  const http::Request& request) {
    // Handlers go on with the name returned here, not with the query value.
    return own_username(caller, request.query("username"));
}

// Keeps a missing name apart from an empty one: null against "".
Json nullable_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The app's message object; `sent` marks what the caller sent.
Json message_item(const service::MessageRecord& message, const std::string& username) {
    // `is_read` goes out as the number 0 or 1, not as a boolean. Without the test for an empty
    // username, a message whose sender is "" would count as sent by a viewer without a name; a
    // missing sender equals no name.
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

ApiResult list_messages(AppState& state, const store::AuthUser& caller, PathIds,
                        http::Request& request) {
    auto username = caller_from_query(caller, request);
    if (!username) return std::unexpected(username.error());
    return json_array_response(
        service::messages_for(*state.db, *username),
        [&](const auto& message) { return message_item(message, *username); });
}

ApiResult count_unread_messages(AppState& state, const store::AuthUser& caller, PathIds,
                                http::Request& request) {
    auto username = caller_from_query(caller, request);
    if (!username) return std::unexpected(username.error());
    auto count = service::unread_message_count(*state.db, *username);
    if (!count) return service_failure(count.error());
    return json_response(Json{{"count", *count}});
}

ApiResult send_message(AppState& state, const store::AuthUser& caller, PathIds,
                       http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto sender = own_username(caller, optional_string_member(*body, "sender"));
    if (!sender) return std::unexpected(sender.error());
    // The draft takes the sender from `own_username`, not straight from the body.
    const service::MessageDraft draft{string_member(*body, "title"),
                                      string_member(*body, "content"),
                                      string_member(*body, "msg_type", "info"), *sender};
    // The addressee is passed on as an optional, so a body without `target_user` stays distinct
    // from one that names a user.
    return app_success(
        service::send_message(*state.db, draft, optional_string_member(*body, "target_user")));
}

ApiResult mark_message_read(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request&) {
    return app_success(service::mark_message_read(*state.db, ids.id, caller));
}

}  // namespace tbn::api
