/*
 * Writes the configuration as one JSON document and reads such a document back into import
 * records. On export the rows are read under the database lock, passwords are enciphered and empty
 * names filled in before any JSON object is built, since the objects copy what the rows hold then.
 * On import the bytes are parsed, the form and the counts are checked, the records are copied out
 * and their lengths checked, and import_records does the merge. Datasets refer to their data
 * source by name, as the document carries no row ids.
 */
#include "transfer/config_json.h"

#include <cmath>
#include <unordered_map>

#include "auth/random_text.h"
#include "engine/alias_manager.h"
#include "transfer/config_merge.h"
#include "transfer/transfer_limits.h"
#include "util/json_parse.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::transfer {
namespace {

constexpr std::string_view kNameRequired = "Every data source and dataset needs a name";
constexpr std::string_view kAliasForm = "The aliases must be an object of names and expansions";

// A member as text: strings unchanged, numbers and booleans written out, arrays and objects as
// compact JSON; null and a missing member give the empty text.
std::string member_text(const Json& element, const char* key) {
    if (!element.is_object()) return "";
    auto it = element.find(key);
    if (it == element.end() || it->is_null()) return "";
    return value_to_text(value_from_json(*it));
}

// The port as a whole number, 0 when it is missing or cannot be read as one. A float counts when
// it has no fraction: 3306.0 gives 3306, 3306.5 gives 0. Everything else goes through its text
// form, so "3306" in quotes works too.
std::int64_t member_port(const Json& element) {
    if (!element.is_object()) return 0;
    auto it = element.find("port");
    if (it == element.end()) return 0;
    if (it->is_number_float()) {
        double v = it->get<double>();
        // The bound lies just under the largest 64-bit integer (about 9.22e18); converting a
        // double beyond that range is undefined behaviour in C++. isfinite keeps infinity and NaN
        // out.
        bool whole = std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.2e18;
        return whole ? static_cast<std::int64_t>(v) : 0;
    }
    return read_int_text(member_text(element, "port")).value_or(0);
}

// The pointer leads into the document and is good only while that lives unchanged. A member that
// is missing or no array gives null, which the callers treat as a list without records.
const Json* array_member(const Json& document, const char* key) {
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it != document.end() && it->is_array() ? &*it : nullptr;
}

// Stricter than member_text, which would turn a number into text: {"name": 5} fails here although
// it could be read as "5".
bool has_name(const Json& element) {
    if (!element.is_object()) return false;
    auto it = element.find("name");
    return it != element.end() && it->is_string() && !it->get<std::string>().empty();
}

Result<> check_document(const Json& document) {
    for (const char* key : {"datasources", "datasets"})
        if (const Json* list = array_member(document, key))
            for (const auto& element : *list)
                if (!has_name(element)) return fail(ErrorKind::Refused, std::string(kNameRequired));
    if (document.is_object()) {
        // A missing or null member means no aliases; an array or a text is refused rather than
        // ignored.
        auto aliases = document.find("aliases");
        if (aliases != document.end() && !aliases->is_null() && !aliases->is_object())
            return fail(ErrorKind::Refused, std::string(kAliasForm));
    }
    return {};
}

Json datasource_object(const DataSourceConfig& ds) {
    // The password is copied as the row holds it, so encipher_exported_passwords must have run on
    // the rows first.
    return Json{
        {"name", ds.name},         {"db_type", ds.db_type},     {"host", ds.host},
        {"port", ds.port},         {"user", ds.user},           {"password", ds.password},
        {"database", ds.database}, {"file_path", ds.file_path}, {"description", ds.description}};
}

std::vector<SourceRecord> read_sources(const Json& document) {
    std::vector<SourceRecord> records;
    if (const Json* list = array_member(document, "datasources"))
        for (const auto& element : *list)
            records.push_back(SourceRecord{
                member_text(element, "name"), member_text(element, "db_type"),
                member_text(element, "host"), member_port(element), member_text(element, "user"),
                member_text(element, "password"), member_text(element, "database"),
                member_text(element, "file_path"), member_text(element, "description"), 0});
    return records;
}

std::vector<DatasetRecord> read_datasets(const Json& document) {
    std::vector<DatasetRecord> records;
    if (const Json* list = array_member(document, "datasets"))
        for (const auto& element : *list) {
            DatasetRecord record{member_text(element, "name"),
                                 member_text(element, "datasource_name"),
                                 0,
                                 member_text(element, "query_sql"),
                                 member_text(element, "return_type"),
                                 member_text(element, "params_json"),
                                 member_text(element, "description")};
            // Only a missing member gets the default. One that is present but null stays the empty
            // text that member_text gave it.
            if (element.find("return_type") == element.end()) record.return_type = "multi_row";
            records.push_back(std::move(record));
        }
    return records;
}

std::vector<AliasRecord> read_aliases(const Json& document) {
    std::vector<AliasRecord> records;
    if (!document.is_object()) return records;
    auto aliases = document.find("aliases");
    if (aliases == document.end() || !aliases->is_object()) return records;
    // An expansion that is not a string becomes the empty text; the alias itself is kept and the
    // document is not refused for it.
    for (const auto& [name, value] : aliases->items())
        records.push_back({name, value.is_string() ? value.get<std::string>() : ""});
    return records;
}

// A name for every row that has none, unique among the document's names of its kind.
template <class Row, class NameOf, class IdOf>
void name_the_unnamed(std::vector<Row>& rows, std::string_view kind, NameOf name_of, IdOf id_of) {
    // All given names are collected before the first one is made up, so a made-up name cannot
    // collide with one further down the list.
    std::unordered_map<std::string, int> taken;
    for (auto& row : rows)
        if (!name_of(row).empty()) taken.emplace(name_of(row), 0);
    for (auto& row : rows) {
        // A reference into the row: assigning to it below renames the row itself, which is why
        // name_of has to return a reference.
        std::string& name = name_of(row);
        if (!name.empty()) continue;
        const std::string plain = unnamed_row_name(kind, id_of(row));
        name = plain;
        // With row 7 unnamed and another row really called "Unnamed dataset 7", the first try is
        // taken and row 7 becomes "Unnamed dataset 7 (2)".
        for (int n = 2; taken.contains(name); ++n) name = plain + " (" + std::to_string(n) + ")";
        taken.emplace(name, 0);
    }
}

}  // namespace

Result<Json> export_config_json(store::SharedDb& shared, const TransferUser& user,
                                const store::DataDirs& dirs) {
    Json document = {{"version", "1.0"}, {"exported_at", timestamp_text()}};
    {
        // Held to the end of this block, so data sources and datasets come from one state of the
        // database; the aliases are read after it is released.
        auto db = store::lock_db(shared);
        auto sources = store::read_package_data_sources(db, user);
        if (!sources) return database_failure(sources.error());
        auto sets = store::read_package_datasets(db, user);
        if (!sets) return database_failure(sets.error());
        // One password that cannot be enciphered ends the whole export, so no document goes out
        // with that password as it was.
        if (auto enciphered = encipher_exported_passwords(*sources); !enciphered)
            return std::unexpected(enciphered.error());
        // The import refuses a nameless row, so none is written without a name.
        name_the_unnamed(
            *sources, "data source", [](auto& row) -> std::string& { return row.name; },
            [](const auto& row) { return row.id; });
        name_the_unnamed(
            *sets, "dataset", [](auto& set) -> std::string& { return set.row.name; },
            [](const auto& set) { return set.id; });
        std::unordered_map<std::int64_t, std::string> source_names;
        Json datasources = Json::array();
        for (const auto& ds : *sources) {
            // Filled after the unnamed rows got their names, so a dataset refers to its data
            // source by the very name written in the document.
            source_names.emplace(ds.id, ds.name);
            datasources.push_back(datasource_object(ds));
        }
        Json datasets = Json::array();
        for (const auto& [id, set] : *sets) {
            // A dataset whose data source is not among the exported ones gets null here, which
            // member_text reads back as the empty name.
            auto owner = source_names.find(set.data_source_id);
            datasets.push_back(Json{
                {"datasource_name", owner == source_names.end() ? Json() : Json(owner->second)},
                {"name", set.name},
                {"query_sql", set.query_sql},
                {"return_type", set.return_type},
                {"params_json", set.params_json},
                {"description", set.description}});
        }
        document["datasources"] = std::move(datasources);
        document["datasets"] = std::move(datasets);
    }
    // An alias map that cannot be loaded is written as an empty object; the export does not fail
    // for it.
    document["aliases"] = engine::load_alias_map(dirs).value_or(engine::AliasMap::object());
    return document;
}

Result<Json> parse_config_document(std::string_view bytes) {
    auto document = parse_json(utf8_lossy(bytes), kMaxJsonDepth, kMaxImportRecords);
    if (document) return *std::move(document);
    // Too many records is told apart from broken JSON, so the user learns that the file is too big
    // and not that it is malformed. When the parser gives no list name, the message speaks of
    // "records".
    if (document.error().too_many) {
        const auto& crowded = document.error().crowded;
        return fail(ErrorKind::Refused, too_many_records(crowded.empty() ? "records" : crowded));
    }
    return fail(ErrorKind::Refused, "Invalid JSON file");
}

Result<ImportRecords> read_config_document(const Json& document) {
    if (auto checked = check_document(document); !checked) return std::unexpected(checked.error());
    // Counted on the JSON itself, before the records are copied out of it; the lengths need the
    // records and so are checked last.
    if (auto counted = check_document_counts(document); !counted)
        return std::unexpected(counted.error());
    ImportRecords records{
        read_sources(document), read_datasets(document), read_aliases(document), {}};
    if (auto fits = check_record_lengths(records, kDocumentFieldNames); !fits)
        return std::unexpected(fits.error());
    return records;
}

Result<ImportReport> import_config_json(store::SharedDb& shared, const Json& document,
                                        const TransferUser& user, const store::DataDirs& dirs) {
    auto records = read_config_document(document);
    if (!records) return std::unexpected(records.error());
    // The empty last argument is the staging directory: read_config_document leaves the templates
    // empty, so no file is placed or journalled.
    return import_records(shared,
                          {.records = *records,
                           .rules = kDocumentRules,
                           .user = user,
                           .dry_run = false,
                           .dirs = dirs},
                          {});
}

}  // namespace tbn::transfer
