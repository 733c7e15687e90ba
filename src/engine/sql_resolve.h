// A dataset's SQL with its parameter references ("${name}", "|name:type|", "{%= expr %}")
// resolved into literals of the data source's dialect; parameter discovery and validation.
// Pure functions; safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/data_source.h"
#include "engine/expression_eval.h"

namespace tbn::engine {

// The SQL dialect that decides how literals are written and how the text is read (comments,
// quoted names, escapes). `Standard` reads only '...', "...", -- and /* */.
enum class SqlDialect { Standard, Sqlite, MySql, Postgres, SqlServer };

// The dialect of a data-source `db_type` ("mysql", "mariadb", "postgres", ...); Standard for
// any other text.
SqlDialect sql_dialect_for_db_type(std::string_view db_type);
SqlDialect sql_dialect_for_source(const DataSource& source);

// The SQL to run: every reference replaced by its value as a literal (or part of a literal or
// quoted name, or a list of literals or numbers), never changing the statement around it.
// Values go through `with_sql_params_filled` first: every road that runs a dataset (report
// runs, previews) resolves alike.
std::string resolve_sql(std::string_view sql, const ParamValues& params, SqlDialect dialect);

// `params` with each JSON null as the empty text, and each parameter that the SQL names
// (`discover_sql_params`, a plain name) and `params` lacks added as the empty text: a value left
// out runs as '' and never as an expression of its own name. Names that are no parameter
// («year-1», «a+b») keep their expression reading.
ParamValues with_sql_params_filled(std::string_view sql, ParamValues params);

// One parameter expression: a parameter's value, an inline call or an expression; nullopt when
// the trimmed text is empty.
std::optional<std::string> eval_param_expr(std::string_view expression, const ParamValues& params);

// Document text with every "{%= expr %}" replaced by its value as plain text.
std::string eval_value_marker(std::string_view text, const ParamValues& params);

// A parameter as an SQL text or a marker declares it: «name», «name:type» or
// «name:type(options)». The one typed form every road (run, dialogs, cache) reads.
struct ParamSpec {
    std::string name;
    std::string type = "string";                      // lower case
    std::optional<std::vector<std::string>> options;  // absent without parentheses
    bool operator==(const ParamSpec&) const = default;
};
// A declaration as written: its name still holds a numeric suffix («year-1»).
using ParamDecl = ParamSpec;
ParamDecl parse_param_decl(std::string_view declaration);

// {"name", "type", "options"} in this order, "options" null when absent: the answers' form.
void to_json(nlohmann::ordered_json& json, const ParamSpec& spec);

// «year-1» gives «year».
std::string strip_numeric_suffix(std::string_view name);

// The text as a string literal of the dialect: quotes doubled (and, for MySQL, backslashes).
std::string quote_sql_literal(std::string_view text, SqlDialect dialect = SqlDialect::Standard);

// The parameters of an SQL text in order of discovery, first declaration of a name deciding.
std::vector<ParamSpec> discover_sql_params(std::string_view sql);

// The message for a value its type does not accept, or nullopt when it is accepted.
std::optional<std::string> validate_param_values(
    std::string_view type, std::string_view value,
    const std::optional<std::vector<std::string>>& options);

}  // namespace tbn::engine
