/*
 * Fills references and value markers in SQL with parameter values, written in the form their place
 * calls for. resolve_sql sends the text through three PassRunner passes, for "${...}", "|...|" and
 * "{%=...%}", each reading the output of the one before. Along with the text go spans that mark
 * what was substituted, so a value that contains "|x|" or a quote neither matches as a reference
 * nor shifts the reading state. The state itself comes from advance_sql_reader and goes to
 * sql_value_form with each value. Dialect choice, expression evaluation and declaration parsing
 * stand beside this path.
 */
#include "engine/sql_resolve.h"

#include <unicode/uchar.h>

#include <array>

#include "engine/inline_functions.h"
#include "engine/param_refs.h"
#include "engine/sql_reader.h"
#include "engine/sql_value_form.h"
#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::engine {

namespace {

// Substituted text: later passes copy it whole and never match inside or across it.
struct Span {
    // Byte offsets into the text beside it, `end` exclusive. Spans are in rising order, do not
    // overlap and are not empty; the runner relies on this by looking at the next one alone.
    std::size_t begin, end;
};

struct SqlText {
    std::string text;
    std::vector<Span> spans;
};

enum class Pass { Dollar, Pipe, Marker };

// Characters that may start a reference or change the reading state; runs of others are copied
// whole.
constexpr auto kSpecial = [] {
    // A character that opens or closes a region in advance_sql_reader must be listed here.
    // Otherwise it would be copied with a plain run and the state would miss it.
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("{$|'\"`[]-#/*\n\r\\")) table[c] = true;
    return table;
}();

// nullopt tells a missing parameter from one whose value is empty, which lets callers go on to
// another reading of the text.
std::optional<std::string> param_text(const ParamValues& params, std::string_view name) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return json_to_text(*it);
}

// One left-to-right pass over the output of the one before.
class PassRunner {
  public:
    // The input and the parameters are held by reference, so both must outlive the run.
    PassRunner(const SqlText& in, Pass pass, const ParamValues& params, SqlDialect dialect)
        : in_(in), pass_(pass), params_(params), dialect_(dialect) {}

    // For one call per runner: the output is moved out at the end.
    SqlText run() {
        const std::string_view text = in_.text;
        std::size_t i = 0;
        while (i < text.size()) {
            if (next_span_ < in_.spans.size() && in_.spans[next_span_].begin == i) {
                i = copy_span();
                continue;
            }
            // Neither a reference nor a step of the reader may reach into substituted text, so
            // both see the text cut off at the next span.
            const std::size_t limit = span_limit();
            std::size_t plain = i;
            while (plain < limit && !kSpecial[static_cast<unsigned char>(text[plain])]) ++plain;
            if (plain > i) {
                out_.text.append(text, i, plain - i);
                i = plain;
                continue;
            }
            // References are tried before the reader steps, so they are filled in literals, names
            // and comments as well; the state decides how the value is written there.
            if (auto end = resolve_at(i, state_, limit, false)) {
                i = *end;
                continue;
            }
            // The reader gets the output so far as the SQL before this point, since resolved text,
            // not the reference, is what the database will see there.
            const std::size_t next =
                advance_sql_reader(state_, text.substr(0, limit), i, out_.text, dialect_);
            out_.text.append(text, i, next - i);
            i = next;
        }
        return std::move(out_);
    }

  private:
    const SqlText& in_;
    Pass pass_;
    const ParamValues& params_;
    SqlDialect dialect_;
    SqlText out_;
    SqlReadState state_;
    std::size_t next_span_ = 0;
    bool markers_exhausted_ = false;

    std::size_t span_limit() const {
        return next_span_ < in_.spans.size() ? in_.spans[next_span_].begin : in_.text.size();
    }

    std::size_t copy_span() {
        const Span span = in_.spans[next_span_++];
        // Earlier replacements have shifted the text, so the span is recorded again at its place
        // in the output.
        const std::size_t begin = out_.text.size();
        out_.text.append(in_.text, span.begin, span.end - span.begin);
        out_.spans.push_back({begin, out_.text.size()});
        return span.end;
    }

    // A nested value goes into a marker's expression, which is not SQL yet, so it is formed
    // without the dialect and without the SQL before it.
    void emit(std::string_view value, const SqlReadState& state, bool bare_numbers, bool nested) {
        const std::string form =
            sql_value_form(value, state, bare_numbers, nested ? SqlDialect::Standard : dialect_,
                           nested ? std::string_view() : std::string_view(out_.text));
        // Without this, an empty span would be recorded, and copying it would not move ahead.
        if (form.empty()) return;
        const std::size_t begin = out_.text.size();
        out_.text += form;
        out_.spans.push_back({begin, out_.text.size()});
    }

    // The first "%}" at or after `from` that lies wholly outside substituted text.
    std::optional<std::size_t> marker_close(std::size_t from) {
        // Searches move from left to right, so once one finds no end, later ones would find none
        // either. Remembering this spares a scan of the rest for each unclosed "{%=".
        if (markers_exhausted_) return std::nullopt;
        std::size_t span = next_span_;
        const std::string_view text = in_.text;
        for (std::size_t i = from; i + 1 < text.size();) {
            while (span < in_.spans.size() && in_.spans[span].end <= i) ++span;
            if (span < in_.spans.size() && in_.spans[span].begin <= i) {
                i = in_.spans[span].end;
                continue;
            }
            // Both characters must come from the template: a "%" followed by a value that starts
            // with "}" does not end the marker.
            const bool fits = span >= in_.spans.size() || in_.spans[span].begin > i + 1;
            if (fits && text[i] == '%' && text[i + 1] == '}') return i;
            ++i;
        }
        markers_exhausted_ = true;
        return std::nullopt;
    }

    // A reference or marker of this pass at `i`: resolved, and the index after it.
    // References end before `limit` (substituted text, or the end of the marker around them).
    std::optional<std::size_t> resolve_at(std::size_t i, const SqlReadState& state,
                                          std::size_t limit, bool nested) {
        const std::string_view text = std::string_view(in_.text).substr(0, limit);
        // The end of a marker is looked for in the whole text, past `limit`, because a marker may
        // contain substituted values. Without an end, "{%=" is left as ordinary text.
        if (!nested && text.compare(i, 3, "{%=") == 0) {
            if (auto close = marker_close(i + 3)) return resolve_marker(i, *close, state);
        }
        if (pass_ == Pass::Dollar && text.compare(i, 2, "${") == 0) {
            const std::size_t close = text.find('}', i + 2);
            // An unclosed "${" and an empty "${}" stay in the SQL as they are.
            if (close == std::string_view::npos || close == i + 2) return std::nullopt;
            const ParamDecl decl = parse_param_decl(text.substr(i + 2, close - i - 2));
            // The type after a colon plays no part here, and a numeric ending is dropped:
            // "${qty-2}" takes the value of "qty". An unknown name gives an empty value.
            const std::string name(trim_text(strip_numeric_suffix(decl.name)));
            emit(param_text(params_, name).value_or(""), state, false, nested);
            return close + 1;
        }
        if (pass_ == Pass::Pipe && text[i] == '|') {
            const auto end = match_pipe_reference(text, i);
            if (!end) return std::nullopt;
            // `end` lies after the closing bar, so both bars come off the length: for "|a|" at 0,
            // end is 3 and 3 - 0 - 2 leaves the one character "a".
            const ParamDecl decl = parse_param_decl(trim_text(text.substr(i + 1, *end - i - 2)));
            emit(eval_param_expr(decl.name, params_).value_or(""), state, true, nested);
            return *end;
        }
        return std::nullopt;
    }

    // The marker pass replaces the marker; the others resolve the references inside it, with
    // the reading state at its start, and leave it for the marker pass.
    std::size_t resolve_marker(std::size_t begin, std::size_t close, const SqlReadState& state) {
        const std::string_view text = in_.text;
        if (pass_ == Pass::Marker) {
            std::string expression;
            for (std::size_t i = begin + 3; i < close; ++i) expression.push_back(text[i]);
            // Spans inside the marker went into its expression and are passed over with it. If
            // they stayed, the next span would lie behind the position and the scan could not go
            // on.
            while (next_span_ < in_.spans.size() && in_.spans[next_span_].end <= close + 2)
                ++next_span_;
            emit(evaluate_expression(trim_text(expression), params_), state, true, false);
            return close + 2;
        }
        out_.text += "{%=";
        // References must end before the marker does, so an open "|" cannot pair with one beyond
        // "%}". The reading state does not move here, because quotes inside belong to the
        // expression and not to the SQL. The marker gets no span of its own, so the next pass can
        // read it again.
        for (std::size_t i = begin + 3; i < close;) {
            if (next_span_ < in_.spans.size() && in_.spans[next_span_].begin == i) {
                i = copy_span();
            } else if (auto end = resolve_at(i, state, std::min(close, span_limit()), true)) {
                i = *end;
            } else {
                out_.text.push_back(text[i++]);
            }
        }
        out_.text += "%}";
        return close + 2;
    }
};

}  // namespace

SqlDialect sql_dialect_for_db_type(std::string_view db_type) {
    const std::string kind = to_lower_text(db_type);
    if (kind == "mysql" || kind == "mariadb") return SqlDialect::MySql;
    if (kind == "postgres" || kind == "postgresql") return SqlDialect::Postgres;
    if (kind == "mssql" || kind == "sqlserver") return SqlDialect::SqlServer;
    if (kind == "sqlite") return SqlDialect::Sqlite;
    return SqlDialect::Standard;
}

SqlDialect sql_dialect_for_source(const DataSource& source) {
    // The entries must follow the order of DataSource's alternatives; the assertion checks their
    // number, not their order.
    static constexpr SqlDialect kByKind[] = {SqlDialect::Sqlite, SqlDialect::MySql,
                                             SqlDialect::Postgres, SqlDialect::SqlServer};
    static_assert(std::size(kByKind) == std::variant_size_v<DataSource>);
    return kByKind[source.index()];
}

ParamValues with_sql_params_filled(std::string_view sql, ParamValues params) {
    if (!params.is_object()) params = ParamValues::object();
    for (auto& [name, value] : params.items()) {
        if (value.is_null()) value = "";
    }
    for (const ParamSpec& spec : discover_sql_params(sql)) {
        // Values the caller gave stand; the empty text goes to names without one.
        if (is_param_name(spec.name) && !params.contains(spec.name)) params[spec.name] = "";
    }
    return params;
}

std::string resolve_sql(std::string_view sql, const ParamValues& params, SqlDialect dialect) {
    if (sql.empty()) return {};
    const ParamValues filled = with_sql_params_filled(sql, params);
    SqlText text{std::string(sql), {}};
    // Markers come last so that references inside them are already filled: in "{%= |x| + 1 %}" the
    // second pass puts in x, and the third evaluates the result.
    for (Pass pass : {Pass::Dollar, Pass::Pipe, Pass::Marker}) {
        // The runner reads `text` while it builds a separate output, and the assignment comes
        // after run() has returned.
        text = PassRunner(text, pass, filled, dialect).run();
    }
    return std::move(text.text);
}

std::optional<std::string> eval_param_expr(std::string_view expression, const ParamValues& params) {
    const std::string_view trimmed = trim_text(expression);
    if (trimmed.empty()) return std::nullopt;
    // A parameter's name is tried first, so a name that also reads as a call or an expression
    // still means the parameter.
    if (auto value = param_text(params, trimmed)) return value;
    if (const auto call = match_inline_call(trimmed)) {
        std::vector<std::string> args;
        const std::string_view arg_text = trim_text(call->args);
        if (!arg_text.empty()) {
            for (std::string_view piece : split_trimmed(arg_text, ',')) {
                // An argument that names a parameter is replaced by its value, and other text is
                // passed as written: with a = 7, the arguments "a, 3" become "7" and "3".
                args.push_back(param_text(params, piece).value_or(std::string(piece)));
            }
        }
        // A call that yields nothing gives the empty text and is not tried again as an expression.
        return call_inline_function(call->name, args).value_or("");
    }
    return evaluate_expression(trimmed, params);
}

std::string eval_value_marker(std::string_view text, const ParamValues& params) {
    if (text.find("{%=") == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for_each_value_marker(text, [&](std::size_t begin, std::size_t end, std::string_view expr) {
        // `copied` is the end of the last marker, so the text between two markers is added
        // unchanged before the value. The tail after the last one follows at the return.
        out.append(text.substr(copied, begin - copied)).append(evaluate_expression(expr, params));
        copied = end;
    });
    return out.append(text.substr(copied));
}

ParamDecl parse_param_decl(std::string_view declaration) {
    const std::string_view text = trim_text(declaration);
    int depth = 0;
    std::size_t colon = std::string_view::npos;
    // The first colon outside parentheses divides name from type, so "f(a:b): number" is split at
    // the second colon. A stray ")" does not take the depth below zero.
    for (std::size_t i = 0; i < text.size() && colon == std::string_view::npos; ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0) --depth;
        if (text[i] == ':' && depth == 0) colon = i;
    }
    ParamDecl decl;
    if (colon == std::string_view::npos) {
        decl.name = std::string(text);
        return decl;
    }
    decl.name = std::string(trim_text(text.substr(0, colon)));
    const auto part = match_type_part(trim_text(text.substr(colon + 1)));
    if (!part) return decl;
    decl.type = to_lower_text(part->type);
    if (!part->options) return decl;
    // Set even if no option remains, so an empty list can be told from a declaration without
    // options.
    decl.options.emplace();
    for (std::string_view piece : split_trimmed(*part->options, ',')) {
        // Double quotes come off before single ones, and each kind once: "'a'" gives a, while
        // '"a"' keeps its double quotes.
        for (char quote : {'"', '\''}) {
            while (piece.starts_with(quote)) piece.remove_prefix(1);
            while (piece.ends_with(quote)) piece.remove_suffix(1);
        }
        if (!piece.empty()) decl.options->emplace_back(piece);
    }
    return decl;
}

std::string strip_numeric_suffix(std::string_view name) {
    // Decoded first so that digits are judged by character, not by byte; decimal digits of other
    // scripts count too.
    const std::u32string chars = decode_utf8(name);
    std::size_t i = chars.size();
    while (i > 0 && u_charType(static_cast<UChar32>(chars[i - 1])) == U_DECIMAL_DIGIT_NUMBER) --i;
    // The digits must follow a hyphen: "qty-12" gives "qty", while "qty12", "qty-" and "12" are
    // returned unchanged.
    if (i == chars.size() || i == 0 || chars[i - 1] != U'-') return std::string(name);
    return encode_utf8(std::u32string_view(chars).substr(0, i - 1));
}

}  // namespace tbn::engine
