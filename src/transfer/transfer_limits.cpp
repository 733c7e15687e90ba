/*
 * Measures the counts and text lengths of configuration records and turns the first breach into an
 * error. Typed source and dataset records and raw JSON members share one rule: a field's key picks
 * its limit through `field_limit`, and the same key names the field in the refusal. Texts are
 * measured in code points, arrays and objects by their serialized size. The functions keep no
 * state, and a check stops at its first failure.
 */
#include "transfer/transfer_limits.h"

#include <array>
#include <initializer_list>

#include "util/json_text.h"

namespace tbn::transfer {
namespace {

// The long texts; every other string member is held to a name's length.
constexpr std::array<std::string_view, 7> kTextFields = {
    "query_sql", "description", "params", "params_json", "password", "options", "default"};

// The match is exact and case-sensitive; a key missing from the table, such as "host", falls to
// the shorter name limit.
bool is_text_field(std::string_view key) {
    for (auto field : kTextFields)
        if (field == key) return true;
    return false;
}

// Numbers, booleans and null measure 0, so they pass every limit.
std::size_t value_chars(const Json& value) {
    if (value.is_string()) return text_chars(value.get_ref<const std::string&>());
    if (value.is_array() || value.is_object()) return json_dump(value).size();
    return 0;
}

Result<> length_refusal(std::string_view what, std::string_view field, std::size_t limit) {
    return fail(ErrorKind::Refused, std::string(what) + " " + std::string(field) +
                                        " is longer than " + std::to_string(limit) + " characters");
}

std::size_t field_limit(std::string_view key) {
    return is_text_field(key) ? kMaxTextChars : kMaxNameChars;
}

Result<> check_member_length(std::string_view what, std::string_view key, const Json& value) {
    // The limit itself is allowed: a name of 255 characters passes, one of 256 is refused.
    if (value_chars(value) > field_limit(key)) return length_refusal(what, key, field_limit(key));
    return {};
}

struct Field {
    std::string_view key;
    std::size_t chars;
};

// When several fields are too long, the order of the list decides which one the refusal names.
Result<> check_fields(std::string_view what, std::initializer_list<Field> fields) {
    for (const auto& [key, chars] : fields)
        if (chars > field_limit(key)) return length_refusal(what, key, field_limit(key));
    return {};
}

Result<> check_source(const SourceRecord& r) {
    return check_fields("Data source", {{"database", text_chars(r.database)},
                                        {"db_type", text_chars(r.db_type)},
                                        {"description", text_chars(r.description)},
                                        {"file_path", text_chars(r.file_path)},
                                        {"host", text_chars(r.host)},
                                        {"name", text_chars(r.name)},
                                        {"password", text_chars(r.password)},
                                        {"user", text_chars(r.user)}});
}

// The format's spelling of the parameters field also selects its limit: "params" and "params_json"
// are both in `kTextFields`, and a new spelling must be added there or long parameters are held to
// 255 characters.
Result<> check_dataset(const DatasetRecord& r, DatasetFieldNames names) {
    return check_fields("Dataset", {{"description", text_chars(r.description)},
                                    {"name", text_chars(r.name)},
                                    {names.source_name, text_chars(r.source_name)},
                                    {names.params, text_chars(r.params_json)},
                                    {"query_sql", text_chars(r.query_sql)},
                                    {"return_type", text_chars(r.return_type)}});
}

// Compares with the constants directly, because "target" is not in `kTextFields` and `field_limit`
// would hold an expansion to a name's length.
Result<> check_alias(const AliasRecord& r) {
    if (text_chars(r.name) > kMaxNameChars) return length_refusal("Alias", "name", kMaxNameChars);
    if (text_chars(r.expansion) > kMaxTextChars)
        return length_refusal("Alias", "target", kMaxTextChars);
    return {};
}

}  // namespace

std::string too_many_records(std::string_view kind) {
    return "More than " + std::to_string(kMaxImportRecords) + " " + std::string(kind);
}

std::size_t text_chars(std::string_view text) {
    std::size_t chars = 0;
    // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 and they are not
    // counted: "é", bytes C3 A9, counts as 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    return chars;
}

Result<> check_record_count(std::size_t count) {
    if (count > kMaxImportRecords)
        return fail(ErrorKind::TooLarge,
                    "more than " + std::to_string(kMaxImportRecords) + " records");
    return {};
}

Result<> check_record_lengths(const ImportRecords& records, DatasetFieldNames names) {
    for (const auto& record : records.sources)
        if (auto fits = check_source(record); !fits) return fits;
    for (const auto& record : records.datasets)
        if (auto fits = check_dataset(record, names); !fits) return fits;
    for (const auto& record : records.aliases)
        if (auto fits = check_alias(record); !fits) return fits;
    return {};
}

Result<> check_member_lengths(const Json& record, std::string_view what,
                              std::span<const std::string_view> fields) {
    // A record that is not an object passes, as does a missing member below; only lengths are
    // judged here, not shape.
    if (!record.is_object()) return {};
    for (auto field : fields) {
        auto member = record.find(field);
        if (member == record.end()) continue;
        if (auto fits = check_member_length(what, field, *member); !fits) return fits;
    }
    return {};
}

Result<> check_document_counts(const Json& document) {
    if (!document.is_object()) return {};
    for (const char* key : {"datasources", "datasets"}) {
        auto list = document.find(key);
        if (list != document.end() && list->is_array() && list->size() > kMaxImportRecords)
            return fail(ErrorKind::Refused, too_many_records(key));
    }
    // Aliases are counted as the keys of one object, unlike the two arrays above; a list of
    // another JSON type passes uncounted.
    auto aliases = document.find("aliases");
    if (aliases != document.end() && aliases->is_object() && aliases->size() > kMaxImportRecords)
        return fail(ErrorKind::Refused, too_many_records("aliases"));
    return {};
}

}  // namespace tbn::transfer
