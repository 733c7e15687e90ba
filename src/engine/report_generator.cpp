#include "engine/report_generator.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cctype>

#include "engine/param_cache.h"
#include "engine/report_engines.h"
#include "engine/report_files.h"
#include "engine/sql_resolve.h"
#include "engine/report_datasets.h"
#include "store/rows.h"
#include "util/json_text.h"
#include "util/stopwatch.h"
#include "util/value.h"
#include "util/utf8.h"

namespace tbn::engine {
namespace {

constexpr std::string_view kScopedDatasetSelect =
    "SELECT id,datasource_id,name,query_sql,COALESCE(return_type,'multi_row'),"
    "COALESCE(params_json,'[]') FROM datasets WHERE {}=?1 AND (?2 = 1 OR owner_id = ?3 OR "
    "owner_id = 0) ORDER BY (owner_id = ?3) DESC, id LIMIT 1";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A Word template by its stored path, a text template by its uploaded name, else a workbook.
TemplateKind render_kind(const TemplateRecord& record) {
    if (template_kind_of(record.file_path) == TemplateKind::Word) return TemplateKind::Word;
    if (template_kind_of(record.file_name) == TemplateKind::Text) return TemplateKind::Text;
    return TemplateKind::Excel;
}

// The one dataset row of `column` = `key` the scope allows, added to the maps unless its name is
// known; answers the name when it was added.
std::optional<std::string> load_scoped_dataset(ReportDatasetContext& context,
                                               std::string_view column, SqlArg key,
                                               const DatasetScope& scope) {
    auto statement =
        prepare_bound(context.db, fmt::format(kScopedDatasetSelect, column),
                      {std::move(key), std::int64_t{scope.all ? 1 : 0}, scope.owner_id});
    if (!statement || !step_first_row(*statement)) return std::nullopt;
    auto name = statement->text(2);
    if (context.datasets.contains(name)) return std::nullopt;
    if (!report_dataset_from_row(*statement, context) || !context.datasets.contains(name)) {
        return std::nullopt;
    }
    return name;
}

// The text of an `args` element: a string, or empty for anything else.
std::string arg_text(const Json& arg) {
    return arg.is_string() ? arg.get<std::string>() : std::string();
}

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(begin, end - begin + 1));
}

// The text before the first `mark` after the first character, when there is one.
std::optional<std::string_view> before_inner(std::string_view text, char mark) {
    const auto at = text.find(mark, 1);
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(0, at);
}

void push_operand_names(const Json& record, std::vector<std::string>& names) {
    const auto calls = record.find("func_calls");
    if (calls == record.end() || !calls->is_array()) return;
    for (const auto& call : *calls) {
        const auto name = call.find("name");
        const auto args = call.find("args");
        if (name == call.end() || !name->is_string() || args == call.end() || !args->is_array()) {
            continue;
        }
        const auto upper = lower_ascii(name->get<std::string>());
        if (upper != "add" && upper != "subtract" && upper != "multi" && upper != "div") continue;
        for (const auto& arg : *args) {
            const auto text = trim(arg_text(arg));
            if (text.empty() || std::string_view("\"'+-").find(text[0]) != std::string_view::npos) {
                continue;
            }
            auto referred = before_inner(text, '.');
            if (!referred) referred = before_inner(text, '(');
            push_unique_name(names, trim(referred.value_or(text)));
        }
    }
}

// The dataset a marker record names, or empty.
std::string record_dataset_name(const Json& record) {
    std::string name;
    if (const auto ds = record.find("dataset_name"); ds != record.end() && ds->is_string()) {
        name = ds->get<std::string>();
    }
    if (name.empty()) {
        const auto expr = record.find("value_ref_expr");
        if (expr != record.end() && expr->is_string()) {
            const auto text = expr->get<std::string>();
            if (const auto dot = text.find('.'); dot != std::string::npos) {
                name = trim(std::string_view(text).substr(0, dot));
            }
        }
    }
    if (const auto cut = before_inner(name, '.')) name = std::string(*cut);
    return name;
}

std::optional<std::vector<std::string>> spec_options(const Json& spec) {
    const auto options = spec.find("options");
    if (options == spec.end() || !options->is_array()) return std::nullopt;
    return json_values_to_texts(options->get<std::vector<Json>>());
}

std::string spec_type(const Json& spec) {
    const auto type = spec.find("type");
    return type != spec.end() && type->is_string() ? type->get<std::string>() : "string";
}

std::string param_text(const Json& value) {
    return value_to_text(value_from_json(value));
}

ReportRunFailure run_failure(RunFailureKind kind, std::string detail, bool written = false) {
    return ReportRunFailure{kind, std::move(detail), written};
}

}  // namespace

Result<std::vector<Json>> scan_template_markers(const std::filesystem::path& path) {
    return scan_markers_of_kind(template_kind_of(path.filename().string()), path);
}

void push_unique_name(std::vector<std::string>& names, std::string_view name) {
    for (const auto& known : names) {
        if (known == name) return;
    }
    names.emplace_back(name);
}

std::vector<std::string> referenced_dataset_names(const std::vector<Json>& markers) {
    std::vector<std::string> names;
    for (const auto& record : markers) {
        if (!record.is_object()) continue;
        const auto name = record_dataset_name(record);
        if (name.empty()) continue;
        push_unique_name(names, name);
        push_operand_names(record, names);
    }
    return names;
}

std::vector<std::int64_t> parse_dataset_ids(std::string_view text) {
    const auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<std::int64_t> ids;
    for (const auto& element : parsed) {
        if (!element.is_number_integer()) return {};
        if (element.is_number_unsigned() &&
            element.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            return {};
        }
        const auto id = element.get<std::int64_t>();
        if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    return ids;
}

LoadedDatasets load_report_datasets(Db& db, const std::vector<std::string>& names,
                                    const std::vector<std::int64_t>& ids,
                                    const DatasetScope& scope) {
    DatasetMap definitions;
    ConnectionSettingsMap settings;
    ReportDatasetContext context{db, definitions, settings};
    LoadedDatasets loaded;
    auto keep = [&](std::optional<std::string> added) {
        if (!added) return;
        auto& d = definitions.at(*added);
        loaded.datasets.emplace(*added, ReportDataset{d.id, d.datasource_id, d.name, d.query_sql,
                                                      d.return_type, d.params_json});
        loaded.order.push_back(*std::move(added));
    };
    for (const auto& name : names) keep(load_scoped_dataset(context, "name", name, scope));
    for (const auto id : ids) keep(load_scoped_dataset(context, "id", id, scope));
    loaded.datasources = std::move(settings);
    return loaded;
}

std::vector<std::string> validate_report_params(const LoadedDatasets& loaded,
                                                const ParamValues& params) {
    std::unordered_map<std::string, Json> specs;
    for (const auto& name : loaded.order) {
        for (const auto& spec : discover_sql_params(loaded.datasets.at(name).query_sql)) {
            const auto key = spec.find("name");
            specs.try_emplace(key != spec.end() && key->is_string() ? key->get<std::string>() : "",
                              spec);
        }
    }
    std::vector<std::string> messages;
    if (!params.is_object()) return messages;
    for (const auto& [name, value] : params.items()) {
        const auto spec = specs.find(name);
        if (spec == specs.end()) continue;
        if (auto message = validate_param_values(spec_type(spec->second), param_text(value),
                                                 spec_options(spec->second))) {
            messages.push_back(fmt::format("Parameter {}: {}", name, *message));
        }
    }
    return messages;
}

Json collect_value_texts(const ParamValues& params) {
    Json out = Json::object();
    if (params.is_object()) {
        for (const auto& [name, value] : params.items()) out[name] = param_text(value);
    }
    return out;
}

Json collect_value_json(const ParamValues& params) {
    Json out = Json::object();
    if (params.is_object()) {
        for (const auto& [name, value] : params.items()) {
            out[name] = value_to_json(value_from_json(value));
        }
    }
    return out;
}

Result<> log_report_run_success(Db& db, std::int64_t template_id, std::string_view template_name,
                                std::string_view param_text, std::string_view output_file,
                                std::int64_t owner_id) {
    auto inserted = db.execute(
        "INSERT INTO report_run_logs(template_id,template_name,param_values,output_file,status,"
        "owner_id) VALUES (?1,?2,?3,?4,'success',?5)",
        {template_id, std::string(template_name), std::string(param_text), std::string(output_file),
         owner_id});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

std::string output_stem(std::string_view template_file_name) {
    return clean_file_name_part(file_stem(template_file_name));
}

std::string output_extension(std::string_view template_file_name, std::string_view file_path) {
    TemplateRecord record;
    record.file_name = template_file_name;
    record.file_path = file_path;
    switch (render_kind(record)) {
        case TemplateKind::Word:
            return ".docx";
        case TemplateKind::Excel:
            return ".xlsx";
        case TemplateKind::Text:
            break;
    }
    const auto extension = file_extension(template_file_name);
    return extension.empty() ? std::string() : "." + clean_file_name_part(extension);
}

std::expected<ReportRunResult, ReportRunFailure> generate_report(SharedDb& shared,
                                                                 const TemplateRecord& record,
                                                                 const ParamValues& params,
                                                                 const RunUser& user) {
    const Stopwatch started;
    auto markers = scan_template_markers(record.file_path);
    if (!markers) return std::unexpected(run_failure(RunFailureKind::refused, markers.error().message));
    const auto names = referenced_dataset_names(*markers);
    const auto ids = parse_dataset_ids(record.dataset_ids);
    LoadedDatasets loaded;
    {
        auto db = lock_db(shared);
        loaded =
            load_report_datasets(*db, names, ids, DatasetScope{record.owner_id, user.is_superuser});
    }
    if (const auto messages = validate_report_params(loaded, params); !messages.empty()) {
        return std::unexpected(run_failure(
            RunFailureKind::refused, fmt::format("Parameter validation failed: {}", fmt::join(messages, "; "))));
    }
    (void)store_cached_params(std::to_string(record.id), collect_value_texts(params));
    const auto prepared_ms = started.elapsed_ms();

    const Stopwatch fill_started;
    RenderContext context{std::move(loaded.datasources), std::move(loaded.datasets), params};
    auto output = render_report_of_kind(render_kind(record), record.file_path, context);
    if (!output) return std::unexpected(run_failure(RunFailureKind::refused, output.error().message));
    const auto fill_ms = fill_started.elapsed_ms();

    const Stopwatch write_started;
    const auto& reports = data_dirs().reports;
    auto file_name =
        write_unique_file(reports, output_stem(record.file_name) + "_", 8,
                          output_extension(record.file_name, record.file_path), output->bytes);
    if (!file_name) {
        return std::unexpected(
            run_failure(RunFailureKind::internal, fmt::format("I/O error: {}", file_name.error().message)));
    }
    const auto output_path = reports / *file_name;
    const auto write_ms = write_started.elapsed_ms();

    auto logged = [&]() -> Result<> {
        auto db = lock_db(shared);
        return log_report_run_success(*db, record.id, record.name,
                                      json_dump(collect_value_json(params)),
                                      utf8_lossy(output_path.string()), user.id);
    }();
    if (!logged) {
        return std::unexpected(
            run_failure(RunFailureKind::internal, fmt::format("Database error: {}", logged.error().message), true));
    }
    spdlog::info("report run: template {} -> {}: prepare {} ms, query and fill {} ms, write {} ms, "
                 "{} bytes",
                 record.id, *file_name, prepared_ms, fill_ms, write_ms, output->bytes.size());
    return ReportRunResult{output_path, *std::move(file_name), std::move(output->workbook)};
}

}  // namespace tbn::engine
