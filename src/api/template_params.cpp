#include "api/template_params.h"

#include "api/template_files.h"
#include "engine/param_cache.h"
#include "engine/report_generator.h"
#include "engine/sql_resolve.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

// The template's datasets are looked up among its owner's (and the shared) ones, or all of them
// for a superuser, as a run looks them up.
constexpr std::string_view kScope = " AND (?2 = 1 OR owner_id = ?3 OR owner_id = 0)";

Json member_or_null(const Json& spec, std::string_view key) {
    const auto found = spec.find(key);
    return found == spec.end() ? Json(nullptr) : *found;
}

void add_text_params(const Json& cached, std::string_view text, TemplateParamList& list) {
    if (text.find('|') == std::string_view::npos) return;
    for (const auto& spec : engine::discover_sql_params("{%=" + std::string(text) + "%}")) {
        add_template_param_spec(cached, spec, list);
    }
}

struct TemplateSource {
    std::string file_path;
    std::string dataset_ids;
    std::int64_t owner_id = 0;
};

std::vector<std::string> dataset_names(Db& db, std::vector<std::string> names,
                                       std::string_view dataset_ids, std::vector<SqlArg> scope) {
    for (const auto id : engine::parse_dataset_ids(dataset_ids)) {
        std::vector<SqlArg> args{id};
        args.insert(args.end(), scope.begin(), scope.end());
        if (auto name = db.query_text(
                "SELECT name FROM datasets WHERE id=?1" + std::string(kScope) + " ORDER BY id",
                args)) {
            engine::push_unique_name(names, *name);
        }
    }
    return names;
}

}  // namespace

void add_template_param_spec(const Json& cached, const Json& spec, TemplateParamList& list) {
    const auto name = spec.find("name");
    if (name == spec.end() || !name->is_string()) return;
    const auto text = name->get<std::string>();
    for (const auto& known : list) {
        if (known["name"] == text) return;
    }
    const auto value = cached.is_object() ? cached.find(text) : cached.end();
    Json entry = Json::object();
    entry["name"] = text;
    entry["type"] = member_or_null(spec, "type");
    entry["options"] = member_or_null(spec, "options");
    entry["default"] = value != cached.end() && value->is_string() ? *value : Json("");
    list.push_back(std::move(entry));
}

void add_marker_param_specs(const Json& cached, const std::vector<Json>& markers,
                            TemplateParamList& list) {
    for (const auto& record : markers) {
        if (!record.is_object()) continue;
        if (const auto calls = record.find("func_calls");
            calls != record.end() && calls->is_array()) {
            for (const auto& call : *calls) {
                const auto args = call.is_object() ? call.find("args") : call.end();
                if (args == call.end() || !args->is_array()) continue;
                for (const auto& arg : *args) {
                    if (arg.is_string()) add_text_params(cached, arg.get<std::string>(), list);
                }
            }
        }
        const auto dataset = record.find("dataset_name");
        const auto expr = record.find("value_ref_expr");
        if (dataset != record.end() && dataset->is_string() &&
            !dataset->get<std::string>().empty()) {
            add_text_params(cached, dataset->get<std::string>(), list);
        } else if (expr != record.end() && expr->is_string()) {
            add_text_params(cached, expr->get<std::string>(), list);
        }
    }
}

ApiResult get_template_params(AppState& state, http::Request& request) {
    auto target = template_request(state, request);
    if (!target) return std::unexpected(target.error());
    TemplateSource source;
    {
        auto db = lock_template(state, *target);
        if (!db) return std::unexpected(db.error());
        auto statement = prepare_bound(**db,
                                       "SELECT file_path,COALESCE(dataset_ids,'[]'),"
                                       "COALESCE(owner_id,0) FROM report_templates WHERE id=?1",
                                       {target->id});
        if (!statement || !step_first_row(*statement)) return api_error(404, "Template not found");
        source = {statement->text(0), statement->text(1), statement->int64(2)};
    }
    // The file is scanned without the lock.
    auto markers = engine::scan_template_markers(source.file_path);
    if (!markers) return api_error(400, markers.error().message);
    const auto cached = engine::load_cached_params(std::to_string(target->id));

    TemplateParamList list;
    {
        auto db = lock_db(*state.db);
        const std::vector<SqlArg> scope{std::int64_t{target->user.is_superuser ? 1 : 0},
                                        source.owner_id};
        const auto names =
            dataset_names(*db, engine::referenced_dataset_names(*markers), source.dataset_ids, scope);
        for (const auto& name : names) {
            std::vector<SqlArg> args{name};
            args.insert(args.end(), scope.begin(), scope.end());
            const auto sql =
                db->query_text("SELECT query_sql FROM datasets WHERE name=?1" +
                                   std::string(kScope) + " ORDER BY (owner_id = ?3) DESC, id",
                               args);
            if (!sql) continue;
            for (const auto& spec : engine::discover_sql_params(*sql)) {
                add_template_param_spec(cached, spec, list);
            }
        }
    }
    add_marker_param_specs(cached, *markers, list);
    return data_reply(Json(list));
}

}  // namespace tbn::api
