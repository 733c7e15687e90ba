/*
 * Carries a report from its template to the written file. report_dataset_request opens the
 * template and reads from its markers which datasets and parameters it needs; the caller loads
 * them into a RunContext, check_run_params validates the values, and generate_report fills the
 * template and writes the result. The opened template is handed along by moves, so a context
 * serves one run. The smaller functions derive names, ids, log texts and output names for these
 * steps.
 */
#include "engine/report_generator.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "auth/random_text.h"
#include "engine/report_engines.h"
#include "engine/sql_resolve.h"
#include "store/data_dirs.h"
#include "util/ascii_text.h"
#include "util/file_names.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/stopwatch.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/value.h"
#include "util/whole_file.h"

namespace tbn::engine {
namespace {

// The text before the first `mark` after the first character, when there is one.
std::optional<std::string_view> before_inner(std::string_view text, char mark) {
    // The search starts at the second character, so a leading mark does not cut the text down to
    // nothing: ".a.b" gives ".a".
    const auto at = text.find(mark, 1);
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(0, at);
}

bool is_arithmetic(Operation op) {
    return op == Operation::Add || op == Operation::Subtract || op == Operation::Multi ||
           op == Operation::Div;
}

// Adds the datasets that arithmetic operands refer to; arguments of other calls are passed over.
// "Sales.Amount" and "Sales(2)" both add "Sales", and an operand that opens with a quote or a sign
// adds nothing.
void push_operand_names(const Marker& marker, std::vector<std::string>& names) {
    for (const auto& call : marker.func_calls) {
        if (!is_arithmetic(call.op)) continue;
        for (const auto& arg : call.args) {
            const std::string_view text = trim_ascii_space(arg);
            if (text.empty() || std::string_view("\"'+-").find(text[0]) != std::string_view::npos) {
                continue;
            }
            auto referred = before_inner(text, '.');
            if (!referred) referred = before_inner(text, '(');
            push_unique_name(names, trim_ascii_space(referred.value_or(text)));
        }
    }
}

// The dataset a marker names, or empty.
std::string marker_dataset_name(const Marker& marker) {
    // The marker's explicit dataset name wins. Without one, the text before the first dot of the
    // value reference serves, and a reference without a dot names no dataset.
    std::string name = marker.dataset_name;
    if (name.empty()) {
        const std::string_view text = marker.value_ref_expr;
        if (const auto dot = text.find('.'); dot != std::string_view::npos) {
            name = std::string(trim_ascii_space(text.substr(0, dot)));
        }
    }
    // `cut` points into `name`, so it is copied to a new string before `name` is overwritten.
    if (const auto cut = before_inner(name, '.')) name = std::string(*cut);
    return name;
}

// The names the template declares: its datasets' (in load order), then its markers'.
std::vector<std::string> declared_names(const DeclaredParams& declared) {
    std::vector<std::string> names;
    names.reserve(declared.specs.size());
    for (const auto& spec : declared.specs) names.push_back(spec.name);
    return names;
}

std::string param_text(const Json& value) {
    return value_to_text(value_from_json(value));
}

}  // namespace

ParamValues with_null_values_empty(ParamValues params) {
    if (!params.is_object()) return params;
    for (auto& [name, value] : params.items()) {
        if (value.is_null()) value = "";
    }
    return params;
}

ParamValues with_declared_params(ParamValues params, const std::vector<std::string>& declared) {
    // Setting a member by name on a JSON array or number would throw, so anything but an object is
    // replaced by an empty one.
    if (!params.is_object()) params = ParamValues::object();
    for (const auto& name : declared) {
        // A name the request gave keeps its value, even an empty one.
        if (!params.contains(name)) params[name] = "";
    }
    return params;
}

Result<std::vector<Marker>> scan_template_markers(const TemplateRecord& record) {
    return scan_markers_of_kind(record.kind, record.file_path);
}

Result<std::vector<Marker>> scan_template_markers(const std::filesystem::path& path) {
    return scan_markers_of_kind(template_kind_of(path.filename().string()), path);
}

void push_unique_name(std::vector<std::string>& names, std::string_view name) {
    for (const auto& known : names) {
        // Names are compared byte for byte, so "Sales" and "sales" stay two entries. The first
        // mention keeps its place.
        if (known == name) return;
    }
    names.emplace_back(name);
}

std::vector<std::string> referenced_dataset_names(const std::vector<Marker>& markers) {
    std::vector<std::string> names;
    for (const auto& marker : markers) {
        const auto name = marker_dataset_name(marker);
        if (name.empty()) continue;
        // The marker's own dataset goes in ahead of its operands, which settles the order of first
        // mention between them.
        push_unique_name(names, name);
        push_operand_names(marker, names);
    }
    return names;
}

std::vector<std::int64_t> parse_dataset_ids(std::string_view text) {
    // With exceptions turned off, malformed text parses to a discarded value. That is no array, so
    // it ends in the empty list like other unusable input.
    const auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<std::int64_t> ids;
    for (const auto& element : parsed) {
        const auto id = json_int64(element);
        // One element that yields no integer empties the whole list, so a caller does not get part
        // of the ids.
        if (!id) return {};
        // Only neighbours are compared: [3,3,5,3] gives 3, 5, 3.
        if (ids.empty() || ids.back() != *id) ids.push_back(*id);
    }
    return ids;
}

// The views point into `loaded`, so its datasets must stay in place while they are used. at()
// throws if `order` holds a name the map lacks.
std::vector<std::string_view> dataset_queries(const LoadedDatasets& loaded) {
    std::vector<std::string_view> queries;
    queries.reserve(loaded.order.size());
    for (const auto& name : loaded.order) queries.push_back(loaded.datasets.at(name).query_sql);
    return queries;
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

std::string run_log_text(std::string_view text) {
    constexpr std::string_view kMark = "…";
    const std::string_view kept = char_prefix(text, kRunLogTextChars);
    // Equal sizes mean the prefix took in the whole text, so nothing needs the mark.
    if (kept.size() == text.size()) return std::string(text);
    // One character makes room for the mark: a text of 10001 characters keeps 9999 and the mark,
    // 10000 in all.
    return std::string(char_prefix(kept, kRunLogTextChars - 1)) + std::string(kMark);
}

std::string run_log_params(const ParamValues& params) {
    Json values = collect_value_json(params);
    for (auto& [name, value] : values.items()) {
        // The cut applies to values that are strings themselves; text inside an array or object is
        // left at its length.
        if (value.is_string()) value = run_log_text(value.get_ref<const std::string&>());
    }
    return json_dump(values);
}

std::string output_stem(std::string_view template_file_name) {
    return clean_file_name_part(file_stem(template_file_name));
}

std::string output_extension(std::string_view template_file_name, TemplateKind kind) {
    // The kind decides for Word and Excel, so an Excel template named "old.xls" gives ".xlsx". A
    // text template keeps its own extension, cleaned, as in ".csv".
    switch (kind) {
        case TemplateKind::Word: return ".docx";
        case TemplateKind::Excel: return ".xlsx";
        case TemplateKind::Text: break;
    }
    const auto extension = file_extension(template_file_name);
    return extension.empty() ? std::string() : "." + clean_file_name_part(extension);
}

Result<DatasetRequest> report_dataset_request(const TemplateRecord& record) {
    auto opened = open_template_of_kind(record.kind, record.file_path);
    if (!opened) return fail(ErrorKind::Refused, std::move(opened.error().message));
    const auto markers = opened_template_markers(*opened);
    // Members in braces are evaluated left to right, so the template is moved out last, after the
    // names, ids and parameters are taken.
    return DatasetRequest{referenced_dataset_names(markers), parse_dataset_ids(record.dataset_ids),
                          marker_param_specs(markers), *std::move(opened)};
}

Result<CheckedParams> check_run_params(const RunContext& context) {
    // Nulls are replaced before validation, so the check sees the same values the fill will use.
    ParamValues values = with_null_values_empty(context.params);
    auto declared = declared_params(dataset_queries(context.loaded), context.marker_params);
    if (const auto messages = validate_report_params(declared, values); !messages.empty()) {
        return fail(ErrorKind::Refused,
                    fmt::format("Parameter validation failed: {}", fmt::join(messages, "; ")));
    }
    return CheckedParams{std::move(values), std::move(declared)};
}

Result<ReportRunResult> generate_report(RunContext context, CheckedParams checked) {
    const auto& record = context.record;
    const ParamValues& params = checked.values;
    const Stopwatch fill_started;
    // `shown` is a separate copy with the absent declared names added as empty text; `params`
    // stays as it was checked.
    auto shown = with_declared_params(params, declared_names(checked.declared));
    // The loaded maps are moved, not copied: `context.loaded` must not be read after this.
    RenderContext render{.datasources = std::move(context.loaded.datasources),
                         .datasets = std::move(context.loaded.datasets),
                         .params = params,
                         .alias_store = alias_store_path(context.dirs),
                         .config_db = context.dirs.db,
                         .result_bytes = context.result_bytes,
                         .shown_params = std::move(shown),
                         .stop = context.stop};
    auto output = render_opened_template(std::move(context.opened), render);
    if (!output) return fail(ErrorKind::Refused, std::move(output.error().message));
    const auto fill_ms = fill_started.elapsed_ms();

    const Stopwatch write_started;
    const auto& reports = context.dirs.reports;
    constexpr std::size_t kDigits = 8;
    const auto extension = output_extension(record.file_name, record.kind);
    // The stem gives way so that the whole name fits. For ".xlsx" the rest takes 8 digits, 1
    // underscore and 5 bytes of extension, so 14 bytes are set aside.
    const auto stem =
        fitted_name_part(output_stem(record.file_name), kDigits + 1 + extension.size());
    auto file_name = write_unique_file(reports, stem + "_", kDigits, extension, output->bytes);
    // A failed write is the server's fault, unlike the refusal for a failed fill above.
    if (!file_name) return io_failure(file_name.error().message);
    // Members are set in the order written, so the path is built from `file_name` before that
    // string is moved out. The log text comes from the request's own values, not from the checked
    // ones with nulls emptied.
    return ReportRunResult{.output_path = reports / *file_name,
                           .file_name = *std::move(file_name),
                           .kind = record.kind,
                           .param_text = run_log_params(context.params),
                           .fill_ms = fill_ms,
                           .write_ms = write_started.elapsed_ms(),
                           .bytes = output->bytes.size(),
                           .workbook = std::move(output->workbook),
                           .warnings = std::move(output->warnings)};
}

}  // namespace tbn::engine
