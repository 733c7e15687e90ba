/*
 * Moves configuration in and out, as a .tbn package or as a JSON document. Exports turn the
 * caller's selection, or for the document just the caller, into a download. Imports and the
 * preview read an upload form, check the file's name, and pass the content to the transfer layer,
 * whose report becomes the JSON answer. Transfer errors leave through `transfer_failure`, while
 * form and file-reading errors are answered directly.
 */
#include "api/transfer_api.h"

#include <spdlog/spdlog.h>

#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "api/upload_form.h"
#include "engine/template_text.h"
#include "preview/text_decode.h"
#include "transfer/config_json.h"
#include "transfer/config_package.h"
#include "util/error.h"
#include "util/json.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// A breach of any limit is told in one sentence; the kind gives the status.
std::unexpected<ApiError> transfer_failure(Error error) {
    if (error.kind == ErrorKind::TooLarge) error.message = "Package exceeds the size limits";
    return service_failure(std::move(error));
}

// The transfer layer is given just the id and the superuser flag, which is what it can tell
// callers apart by.
transfer::TransferUser transfer_user(const store::AuthUser& user) {
    return {user.id, user.is_superuser};
}

// Only the file name is lowered, so `suffix` must be lower case already: "Config.TBN" ends with
// ".tbn", but a suffix of ".TBN" would match nothing.
bool ends_with_lower(std::string_view file_name, std::string_view suffix) {
    return engine::to_lower_text(file_name).ends_with(suffix);
}

// The form's package after the name and size checks.
Fallible<UploadForm, ApiError> package_upload(const http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!ends_with_lower(form->file_name, ".tbn"))
        return api_error(400, "Only .tbn files are supported");
    // The name is judged first, so an empty file with a wrong name is told about the name.
    if (form->file_size() == 0) return api_error(400, "File is empty");
    return form;
}

// Keeps "not given" apart from "none": a missing key or a value that is no array gives nullopt,
// while [] gives an empty list. Elements that `json_int64` cannot read are dropped without an
// error, so a list made up of them also ends up empty.
std::optional<std::vector<std::int64_t>> id_list(const Json& body, const char* key) {
    const Json* list = body.is_object() ? find_member(body, key) : nullptr;
    if (list == nullptr || !list->is_array()) return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const auto& element : *list) {
        if (const auto id = json_int64(element)) ids.push_back(*id);
    }
    return ids;
}

transfer::PackageSelection package_selection(const Json& body) {
    transfer::PackageSelection selection{id_list(body, "datasource_ids"),
                                         id_list(body, "dataset_ids"),
                                         id_list(body, "template_ids"), std::nullopt};
    // Follows the same rule as `id_list`, but for strings. The list is created before the loop, so
    // [] or [1] gives an empty list and not nullopt, and [1, "a"] gives just "a".
    const Json* keys = body.is_object() ? find_member(body, "alias_keys") : nullptr;
    if (keys != nullptr && keys->is_array()) {
        selection.alias_keys.emplace();
        for (const auto& key : *keys)
            if (key.is_string()) selection.alias_keys->push_back(key.get<std::string>());
    }
    return selection;
}

// The left-out names that fit in a header, so that no answer outgrows what clients accept.
constexpr std::size_t kLeftOutHeaderBytes = 4096;

// A JSON array of as many of `names` as fit, in ASCII: a header carries no other bytes.
std::string left_out_header(const std::vector<std::string>& names) {
    std::string listed = "[";
    for (const auto& name : names) {
        // The `true` escapes non-ASCII characters, and `replace` swaps invalid UTF-8 for a
        // substitute character where the default handler would throw.
        std::string one = Json(name).dump(-1, ' ', true, Json::error_handler_t::replace);
        // The 2 covers a comma and the closing bracket. With 4000 bytes listed, a name of 94 bytes
        // still fits, since 4000 + 94 + 2 = 4096, and one of 95 ends the list. Later, shorter
        // names are not tried, so the result stays an unbroken start of `names`.
        if (listed.size() + one.size() + 2 > kLeftOutHeaderBytes) break;
        // A length above 1 means a name already follows the opening bracket.
        if (listed.size() > 1) listed += ',';
        listed += one;
    }
    return listed + "]";
}

}  // namespace

// The route has read the body as JSON before it checked the permission.
ApiResult export_config_package(AppState& state, const store::AuthUser& caller, PathIds,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto package = transfer::export_package(*state.db, package_selection(*body),
                                            transfer_user(caller), state.dirs);
    if (!package) return transfer_failure(std::move(package.error()));
    http::Response response;
    response.set_header("Content-Type", "application/octet-stream");
    response.set_header("Content-Disposition", "attachment; filename=config.tbn");
    // The download itself cannot say what it lacks; these headers do, for the page to tell.
    if (!package->left_out.empty()) {
        // The count covers all the left-out templates, while the second header may list fewer; the
        // difference tells the page that names were cut.
        response.set_header("X-Templates-Left-Out-Count", std::to_string(package->left_out.size()));
        response.set_header("X-Templates-Left-Out", left_out_header(package->left_out));
    }
    response.body = std::move(package->bytes);
    return response;
}

namespace {

// The package import's counts, with "skipped" present even at 0; the document import builds its
// own shorter set.
Json stats_json(const transfer::ImportStats& stats) {
    return Json{{"datasources", stats.datasources},
                {"datasets", stats.datasets},
                {"templates", stats.templates},
                {"aliases", stats.aliases},
                {"skipped", stats.skipped}};
}

// Only an answer that leaves a dataset out names one, so that every other keeps its keys.
void add_left_out(Json& answer, const std::vector<transfer::LeftOutDataset>& left_out) {
    if (left_out.empty()) return;
    Json listed = Json::array();
    for (const auto& set : left_out) {
        listed.push_back(Json{{"name", set.name}, {"datasource", set.datasource}});
        // An id of 0 or less is not reported, so the entry then has no "datasource_id" key.
        // `back()` is the object pushed just above.
        if (set.datasource_package_id > 0)
            listed.back()["datasource_id"] = set.datasource_package_id;
    }
    answer["left_out_datasets"] = std::move(listed);
}

}  // namespace

ApiResult import_config_package(AppState& state, const store::AuthUser& caller, PathIds,
                                http::Request& request) {
    auto form = package_upload(request);
    if (!form) return std::unexpected(form.error());
    const std::string* flag = form->field("overwrite");
    // Exactly "1" or "true" turns overwriting on. A missing field, an empty one or "True" leaves
    // it off, so an unclear request does not overwrite.
    const bool overwrite = flag != nullptr && (*flag == "1" || *flag == "true");
    // Reading the upload can fail on its own, which is the server's fault and so a 500, unlike a
    // package the transfer layer refuses.
    auto bytes = form->file_bytes();
    if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
    auto report = transfer::import_package(*state.db, *bytes, overwrite, transfer_user(caller),
                                           preview::decode_whole_gbk, state.dirs);
    if (!report) return transfer_failure(std::move(report.error()));
    Json answer{{"message", transfer::import_message(*report)},
                {"stats", stats_json(report->stats)}};
    add_left_out(answer, report->left_out);
    return json_response(std::move(answer));
}

// Passes the upload through the same checks, decoder and folders as the import, so that both read
// a package alike. No overwrite flag is read here: the conflicts are reported for the user to
// decide on before importing.
ApiResult preview_config_package(AppState& state, const store::AuthUser& caller, PathIds,
                                 http::Request& request) {
    auto form = package_upload(request);
    if (!form) return std::unexpected(form.error());
    auto bytes = form->file_bytes();
    if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
    auto preview = transfer::inspect_package(*state.db, *bytes, transfer_user(caller),
                                             preview::decode_whole_gbk, state.dirs);
    if (!preview) return transfer_failure(std::move(preview.error()));
    const auto& s = preview->summary;
    const auto& c = preview->conflicts;
    // The JSON library reads a brace list of pairs that start with a string as an object, so
    // "summary" and "conflicts" become objects with four counts and not arrays.
    Json data{{"summary",
               {{"datasources", s.datasources},
                {"datasets", s.datasets},
                {"templates", s.templates},
                {"aliases", s.aliases}}},
              {"conflicts",
               {{"datasources", c.datasources},
                {"datasets", c.datasets},
                {"templates", c.templates},
                {"aliases", c.aliases}}}};
    // Added at the level of "summary" and "conflicts", inside the reply's data; the imports put
    // the same key at the top of their answer.
    add_left_out(data, preview->left_out);
    return data_reply(std::move(data));
}

ApiResult export_config_document(AppState& state, const store::AuthUser& caller, PathIds,
                                 http::Request&) {
    auto document = transfer::export_config_json(*state.db, transfer_user(caller), state.dirs);
    if (!document) return transfer_failure(std::move(document.error()));
    http::Response response;
    response.set_header("Content-Type", "application/json");
    response.set_header("Content-Disposition", "attachment; filename=config_export.json");
    // Indented by two spaces with non-ASCII text kept readable, as a body can carry it where a
    // header cannot. Invalid UTF-8 in a stored value is replaced, so one bad string does not make
    // the whole export throw.
    response.body = document->dump(2, ' ', false, Json::error_handler_t::replace);
    return response;
}

ApiResult import_config_document(AppState& state, const store::AuthUser& caller, PathIds,
                                 http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!ends_with_lower(form->file_name, ".json"))
        return api_error(400, "Only .json files are supported");
    // Parsing is a step of its own, so a document that cannot be parsed is refused before the
    // import is given the database.
    auto document = transfer::parse_config_document(form->file_data);
    if (!document) return transfer_failure(std::move(document.error()));
    auto report =
        transfer::import_config_json(*state.db, *document, transfer_user(caller), state.dirs);
    if (!report) return transfer_failure(std::move(report.error()));
    const auto& stats = report->stats;
    const auto& shared = report->shared;
    // Templates have no count here, unlike in the package import's answer.
    Json reply{{"message", transfer::import_message(*report)},
               {"stats",
                {{"datasources", stats.datasources},
                 {"datasets", stats.datasets},
                 {"aliases", stats.aliases}}}};
    // Only an import that left a dataset out says so, so that every other answer keeps its keys.
    if (stats.skipped > 0) reply["stats"]["skipped"] = stats.skipped;
    add_left_out(reply, report->left_out);
    // The answer keeps its two keys; what a shared row kept is told to the operator's log.
    if (!shared.datasources.empty() || !shared.datasets.empty())
        spdlog::info(
            "JSON import by user {} left shared rows unchanged: data sources {}, datasets {}",
            caller.id, Json(shared.datasources).dump(), Json(shared.datasets).dump());
    return json_response(std::move(reply));
}

}  // namespace tbn::api
