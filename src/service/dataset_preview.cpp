/*
 * Runs a dataset's stored query on its external database and returns the first rows with the full
 * row count. Both services go the same way: copy what they need from the configuration database
 * under one hold of the lock, let it go, check the target with `reachable_source`, put the
 * parameters into the SQL, run it with a deadline, then cut the rows. The preview leaves the
 * parameters to `engine::resolve_sql`; the SQL trial replaces placeholders itself with
 * `fill_placeholders`. Each maps a failed run to its own error texts.
 */
#include "service/dataset_preview.h"

#include <algorithm>

#include "engine/sql_resolve.h"
#include "service/connection_settings.h"
#include "service/dataset_query.h"
#include "service/settings.h"
#include "store/dataset_params.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// A fixed cut, where the preview takes its limit from the request or a setting.
constexpr std::size_t kSqlTrialRows = 10;

// Owned copies, so that the query can run after the lock is gone. `read_preview_inputs` sets all
// five fields, so the defaults here do not reach a query.
struct PreviewInputs {
    DatasetQuery dataset;
    ConnectionSettings settings;
    std::int64_t timeout = 120;
    std::int64_t max_rows = 100;
    ResultBounds bounds;
};

// Everything the preview needs of the configuration database, read under one hold of the lock.
Result<PreviewInputs> read_preview_inputs(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t id) {
    auto db = store::lock_db(shared);
    // The overload on a `Db`, since the lock is already held; the one on a `SharedDb` would take
    // it again.
    auto dataset = read_dataset_query(db, user, id);
    if (!dataset) return std::unexpected(dataset.error());
    auto settings = load_dataset_connection(db, dataset->data_source_id);
    if (!settings) return std::unexpected(settings.error());
    // Filled by position: `timeout` and `max_rows` have the same type, so swapping the two
    // settings would still compile. The settings are read here, while `db` still holds the lock.
    return PreviewInputs{*std::move(dataset), *std::move(settings),
                         int_setting(db, kPreviewTimeout), int_setting(db, kPreviewMaxRows),
                         result_bounds(db)};
}

// The total is taken before the cut: 250 rows with a limit of 100 give 100 rows and a total of
// 250.
DatasetPreview cut_preview(DataFrame frame, std::int64_t limit, std::string return_type) {
    const auto total = frame.rows.size();
    // A limit of 0 or less means no cut; without the first test, 0 would leave an empty frame.
    if (limit >= 1 && static_cast<std::uint64_t>(limit) < total) {
        frame = head_rows(frame, static_cast<std::size_t>(limit));
    }
    return DatasetPreview{std::move(frame), total, std::move(return_type)};
}

// The values of the SQL trial: those given, else the stored defaults.
Result<Json> sql_trial_values(store::Db& db, std::optional<Json> values, std::int64_t dataset_id) {
    // Given values replace the defaults as a whole and are not merged with them: even an empty
    // object keeps the defaults from being read.
    if (values) return *std::move(values);
    auto defaults = store::dataset_param_defaults(db, dataset_id);
    if (!defaults) return std::unexpected(defaults.error());
    Json found = Json::object();
    for (auto& [key, value] : *defaults) found[key] = std::move(value);
    return found;
}

// "{%name%}" replaced by the value as a literal of the dialect ("" as NULL). Only the stored
// text is searched, so a value holding a placeholder is never filled in turn.
std::string fill_placeholders(std::string_view sql, const Json& values,
                              engine::SqlDialect dialect) {
    std::vector<std::pair<std::string, std::string>> replacements;
    for (const auto& [name, value] : values.items()) {
        // Numbers go through text as well, so 5 reaches the quoting as the text 5. An empty text
        // becomes a bare NULL, not a quoted empty string.
        const auto text = value_to_text(value_from_json(value));
        replacements.emplace_back("{%" + name + "%}",
                                  text.empty() ? "NULL" : engine::quote_sql_literal(text, dialect));
    }
    std::string out;
    out.reserve(sql.size());
    // One pass from left to right. With a = 7, "id={%a%}" has its first 3 characters copied; at
    // position 3 the literal is appended and `i` moves on by the 5 characters of the placeholder
    // to 8, the end.
    for (std::size_t i = 0; i < sql.size();) {
        // The closing "%}" is part of the searched text, so {%id%} does not match at {%id2%}.
        const auto match =
            std::find_if(replacements.begin(), replacements.end(),
                         [&](const auto& r) { return sql.substr(i).starts_with(r.first); });
        // A placeholder without a value matches nothing and is copied unchanged, character by
        // character.
        if (match == replacements.end()) {
            out += sql[i++];
            continue;
        }
        out += match->second;
        i += match->first.size();
    }
    return out;
}

// `name` serves the too-large error alone; the other fields shape the run.
struct SqlTrialInputs {
    std::string name, sql;
    Json values;
    ConnectionSettings settings;
    ResultBounds bounds;
    std::int64_t timeout = 120;
};

// The steps decide which error wins: a missing dataset is reported before a parameter or
// connection that cannot be read.
Result<SqlTrialInputs> read_sql_trial_inputs(store::SharedDb& shared, std::int64_t dataset_id,
                                             std::optional<Json> given) {
    auto db = store::lock_db(shared);
    auto found = store::find_dataset_query(db, dataset_id);
    if (!found) return database_failure(found.error());
    if (!*found) return fail(ErrorKind::NotFound, "Dataset not found");
    auto& dataset = *found;
    auto values = sql_trial_values(db, std::move(given), dataset_id);
    if (!values) return database_failure(values.error());
    auto settings = load_dataset_connection(db, dataset->data_source_id);
    // Whatever keeps the connection from loading is reported with this one text, while the preview
    // passes the loader's own error on.
    if (!settings) return fail(ErrorKind::Refused, "Data source not found");
    // Name and SQL are moved out of `found`, so the dataset must not be read after this. Here the
    // bounds come before the timeout, unlike in `PreviewInputs`.
    return SqlTrialInputs{std::move(dataset->name), std::move(dataset->query_sql),
                          *std::move(values),       *std::move(settings),
                          result_bounds(db),        int_setting(db, kPreviewTimeout)};
}

}  // namespace

Result<DatasetPreview> preview_dataset(store::SharedDb& db, const store::AuthUser& user,
                                       const DatasetPreviewRequest& request) {
    auto inputs = read_preview_inputs(db, user, request.dataset_id);
    if (!inputs) return std::unexpected(inputs.error());

    // The lock is released: nothing below touches the configuration database.
    auto source = reachable_source(inputs->settings, db.file);
    if (!source) return std::unexpected(source.error());
    // A limit in the request wins over the setting even when it is 0, which then shows all rows.
    const auto limit = request.max_rows.value_or(inputs->max_rows);
    auto sql = engine::resolve_sql(inputs->dataset.query_sql, request.params,
                                   engine::sql_dialect_for_db_type(inputs->settings.db_type));
    auto frame = run_query_with_timeout(*std::move(source), std::move(sql),
                                        {.caller = user.id,
                                         .timeout_seconds = wait_seconds(inputs->timeout),
                                         .client_left = request.client_left,
                                         .bounds = inputs->bounds});
    if (!frame) {
        // Tested first, as this error is reworded to name the dataset and keeps clear of the
        // "Query execution failed" prefix.
        if (frame.error().kind == ErrorKind::TooLarge) {
            return std::unexpected(
                named_over_budget("data preview", inputs->dataset.name, frame.error()));
        }
        const auto& text = frame.error().message;
        // The time-out is told by its text, not by its kind: the words "Query timeout" in the
        // message decide between `TimedOut` and `Refused`, so rewording them where they are made
        // changes the error returned here.
        if (text.find("Query timeout") != std::string::npos) {
            return fail(ErrorKind::TimedOut, text);
        }
        return fail(ErrorKind::Refused, "Query execution failed: " + text);
    }
    return cut_preview(*std::move(frame), limit, std::move(inputs->dataset.return_type));
}

Result<SqlTrial> try_dataset_sql(store::SharedDb& db, const store::AuthUser& user,
                                 std::int64_t dataset_id, std::optional<Json> values,
                                 std::stop_token client_left) {
    auto input = read_sql_trial_inputs(db, dataset_id, std::move(values));
    if (!input) return std::unexpected(input.error());
    // The lock is released: the query runs on the external database alone.
    const auto source = reachable_source(input->settings, db.file, KindWording::NamesKind);
    if (!source) return std::unexpected(source.error());
    // The dialect comes from the checked source and decides how the values are quoted.
    auto sql =
        fill_placeholders(input->sql, input->values, engine::sql_dialect_for_source(*source));
    auto frame = run_query_with_timeout(*source, std::move(sql),
                                        {.caller = user.id,
                                         .timeout_seconds = wait_seconds(input->timeout),
                                         .client_left = std::move(client_left),
                                         .bounds = input->bounds});
    // A time-out passes through unchanged, a result over budget gets the dataset's name, and any
    // other failure becomes a refusal with the bare text, without the preview's prefix.
    if (!frame && frame.error().kind == ErrorKind::TimedOut) return std::unexpected(frame.error());
    if (!frame && frame.error().kind == ErrorKind::TooLarge) {
        return std::unexpected(named_over_budget("dataset test", input->name, frame.error()));
    }
    if (!frame) return fail(ErrorKind::Refused, frame.error().message);
    // Counted before the cut: 25 rows give a trial of 10 rows and a total of 25.
    const auto total = frame->rows.size();
    return SqlTrial{head_rows(*frame, kSqlTrialRows), total};
}

}  // namespace tbn::service
