#include "transfer/config_json.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "auth/random_text.h"
#include "datasources/data_source.h"
#include "engine/alias_manager.h"
#include "store/data_sources.h"
#include "transfer/config_merge.h"
#include "transfer/name_pairing.h"
#include "transfer/transfer_limits.h"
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

std::int64_t member_port(const Json& element) {
    if (!element.is_object()) return 0;
    auto it = element.find("port");
    if (it == element.end()) return 0;
    if (it->is_number_float()) {
        double v = it->get<double>();
        bool whole = std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.2e18;
        return whole ? static_cast<std::int64_t>(v) : 0;
    }
    return read_int_text(member_text(element, "port")).value_or(0);
}

const Json* array_member(const Json& document, const char* key) {
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it != document.end() && it->is_array() ? &*it : nullptr;
}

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
        auto aliases = document.find("aliases");
        if (aliases != document.end() && !aliases->is_null() && !aliases->is_object())
            return fail(ErrorKind::Refused, std::string(kAliasForm));
    }
    return {};
}

Json datasource_object(const DataSourceConfig& ds) {
    return Json{
        {"name", ds.name},         {"db_type", ds.db_type},     {"host", ds.host},
        {"port", ds.port},         {"user", ds.user},           {"password", ds.password},
        {"database", ds.database}, {"file_path", ds.file_path}, {"description", ds.description}};
}

// What the export writes for a row without a name; the import meets the row by it.
std::string unnamed_name(std::string_view kind, std::int64_t id) {
    return "Unnamed " + std::string(kind) + " " + std::to_string(id);
}

// The rows of one kind an import may meet by name: those it may change and the shared ones it
// may only use, which are matched (so never duplicated) but left as they are.
struct NameIndex {
    std::string_view kind;
    std::vector<PairingRow> rows;
    std::unordered_set<std::int64_t> shared;

    Result<> load(const Result<store::NamedIds>& own, const Result<store::NamedIds>& others) {
        if (!own) return database_failure(own.error());
        if (!others) return database_failure(others.error());
        for (auto& [name, id] : *own)
            rows.push_back({name.empty() ? unnamed_name(kind, id) : name, id, 0});
        for (auto& [name, id] : *others) {
            rows.push_back({name.empty() ? unnamed_name(kind, id) : name, id, 0});
            shared.insert(id);
        }
        return {};
    }
};

struct JsonImporter {
    Db& db;
    const TransferUser& user;
    const std::filesystem::path& config_db;  // which no imported SQLite source may name
    JsonImportStats stats;
    NameIndex sources{"data source", {}, {}}, sets{"dataset", {}, {}};
    ImportedSources written;
    std::vector<std::optional<std::size_t>> source_pairs, set_pairs;

    Result<> datasource(std::size_t index, const Json& element) {
        DataSourceConfig f{0,
                           member_text(element, "name"),
                           member_text(element, "db_type"),
                           member_text(element, "host"),
                           member_port(element),
                           member_text(element, "user"),
                           member_text(element, "password"),
                           member_text(element, "database"),
                           member_text(element, "file_path"),
                           member_text(element, "description")};
        const auto pair = source_pairs[index];
        if (pair) written.row_ids[index] = sources.rows[*pair].id;
        if (pair && sources.shared.contains(written.row_ids[index])) {
            stats.shared_datasources.push_back(f.name);
            return {};
        }
        ConnectionSettings settings{f.db_type, f.host, f.port, f.user, "", f.database, f.file_path};
        if (auto source = build_data_source(f.db_type, settings, config_db)) {
            if (auto allowed = check_data_source(*source); !allowed)
                return fail(ErrorKind::Refused, allowed.error().message);
        }
        auto stored = stored_password_form(f.password);
        if (!stored) return database_failure(stored.error());
        f.password = *stored;
        if (pair) {
            f.id = written.row_ids[index];
            if (auto target = store::load_stored_connection(db, f.id))
                f.file_path = overwritten_file_path(f.file_path, target->file_path);
            if (auto done = store::update_package_datasource(db, f, true); !done)
                return database_failure(done.error());
        } else {
            auto id = store::insert_package_datasource(db, f, user.id);
            if (!id) return database_failure(id.error());
            written.row_ids[index] = *id;
        }
        ++stats.datasources;
        return {};
    }

    // Each dataset's data source, then which row each dataset meets: one of the same name on the
    // same data source first. A data source named twice in the document is no one's.
    Result<std::vector<std::optional<std::int64_t>>> pair_datasets(const Json* list) {
        std::vector<std::optional<std::int64_t>> owners;
        std::vector<PairingRecord> records;
        if (list) {
            for (const auto& element : *list) {
                const std::string name = member_text(element, "name");
                const std::string source_name = member_text(element, "datasource_name");
                auto found = find_dataset_source(written, source_name, 0);
                if (found.kind == SourceLookup::Absent)
                    return fail(ErrorKind::Refused,
                                source_name.empty()
                                    ? "Dataset \"" + name + "\" names no data source"
                                    : "Data source not found: \"" + source_name + "\" (dataset \"" +
                                          name + "\")");
                std::optional<std::int64_t> id;
                if (found.kind == SourceLookup::Found)
                    id = found.id;
                else
                    spdlog::warn(
                        "import: dataset \"{}\" skipped: several data sources are named \"{}\"",
                        name, source_name);
                owners.push_back(id);
                records.push_back({name, id.value_or(0), id.has_value()});
            }
        }
        auto owned = store::usable_dataset_sources(db, user);
        if (!owned) return database_failure(owned.error());
        std::unordered_map<std::int64_t, std::int64_t> owner_of(owned->begin(), owned->end());
        for (auto& row : sets.rows) row.key = owner_of[row.id];
        set_pairs = pair_by_name(records, sets.rows);
        return owners;
    }

    Result<> dataset(std::size_t index, const Json& element, std::optional<std::int64_t> source) {
        std::string name = member_text(element, "name");
        if (!source) {
            ++stats.skipped;
            return {};
        }
        const auto pair = set_pairs[index];
        if (pair && sets.shared.contains(sets.rows[*pair].id)) {
            stats.shared_datasets.push_back(name);
            return {};
        }
        std::string return_type = member_text(element, "return_type");
        if (element.find("return_type") == element.end()) return_type = "multi_row";
        store::NewDataset f{*source,
                            std::move(name),
                            member_text(element, "query_sql"),
                            return_type,
                            member_text(element, "params_json"),
                            member_text(element, "description")};
        if (pair) {
            if (auto done = store::update_package_dataset(db, sets.rows[*pair].id, f); !done)
                return database_failure(done.error());
        } else {
            auto id = store::insert_dataset(db, f, user.id);
            if (!id) return database_failure(id.error());
        }
        ++stats.datasets;
        return {};
    }

    Result<> run(const Json& document) {
        if (auto loaded = sources.load(store::changeable_datasource_names(db, user),
                                       store::shared_datasource_names(db, user));
            !loaded)
            return loaded;
        if (auto loaded = sets.load(store::changeable_dataset_names(db, user),
                                    store::shared_dataset_names(db, user));
            !loaded)
            return loaded;
        const Json* source_list = array_member(document, "datasources");
        std::vector<PairingRecord> records;
        if (source_list)
            for (const auto& element : *source_list) {
                written.names.push_back(member_text(element, "name"));
                records.push_back({written.names.back(), 0, true});
            }
        written.package_ids.assign(records.size(), 0);
        written.row_ids.assign(records.size(), 0);
        written.server_rows = sources.rows;
        source_pairs = pair_by_name(records, sources.rows);
        for (std::size_t i = 0; i < records.size(); ++i)
            if (auto done = datasource(i, (*source_list)[i]); !done) return done;
        const Json* set_list = array_member(document, "datasets");
        auto owners = pair_datasets(set_list);
        if (!owners) return std::unexpected(owners.error());
        for (std::size_t i = 0; i < owners->size(); ++i)
            if (auto done = dataset(i, (*set_list)[i], (*owners)[i]); !done) return done;
        return {};
    }
};

// A name for every row that has none, unique among the document's names of its kind.
template <class Row, class NameOf, class IdOf>
void name_the_unnamed(std::vector<Row>& rows, std::string_view kind, NameOf name_of, IdOf id_of) {
    std::unordered_map<std::string, int> taken;
    for (auto& row : rows)
        if (!name_of(row).empty()) taken.emplace(name_of(row), 0);
    for (auto& row : rows) {
        std::string& name = name_of(row);
        if (!name.empty()) continue;
        const std::string plain = unnamed_name(kind, id_of(row));
        name = plain;
        for (int n = 2; taken.contains(name); ++n) name = plain + " (" + std::to_string(n) + ")";
        taken.emplace(name, 0);
    }
}

}  // namespace

Result<Json> export_config_json(SharedDb& shared, const TransferUser& user, const DataDirs& dirs) {
    Json document = {{"version", "1.0"}, {"exported_at", timestamp_text()}};
    {
        auto db = lock_db(shared);
        auto sources = store::read_package_datasources(db, user);
        if (!sources) return database_failure(sources.error());
        auto sets = store::read_package_datasets(db, user);
        if (!sets) return database_failure(sets.error());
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
            source_names.emplace(ds.id, ds.name);
            datasources.push_back(datasource_object(ds));
        }
        Json datasets = Json::array();
        for (const auto& [id, set] : *sets) {
            auto owner = source_names.find(set.datasource_id);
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
    document["aliases"] = engine::load_alias_map(dirs).value_or(engine::AliasMap::object());
    return document;
}

Result<JsonImportStats> import_config_json(SharedDb& shared, const Json& document,
                                           const TransferUser& user, const DataDirs& dirs) {
    if (auto checked = check_document(document); !checked) return std::unexpected(checked.error());
    if (auto fits = check_document_limits(document); !fits) return std::unexpected(fits.error());
    JsonImportStats stats;
    {
        // Readers go on through the shared connection while this one writes.
        auto db = OwnConnection::open(shared);
        if (!db) return database_failure(db.error());
        Transaction transaction(*db, true);
        if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
        JsonImporter importer{
            *db, user, shared.file, {}, {"data source", {}, {}}, {"dataset", {}, {}}, {}, {}, {}};
        if (auto done = importer.run(document); !done) return std::unexpected(done.error());
        if (auto committed = transaction.commit(); !committed)
            return database_failure(committed.error());
        stats = importer.stats;
    }
    if (document.is_object()) {
        auto aliases = document.find("aliases");
        if (aliases != document.end() && aliases->is_object()) {
            engine::AliasWrites writes;
            for (const auto& [name, value] : aliases->items())
                writes.emplace_back(name, value.is_string() ? value.get<std::string>() : "");
            if (auto put = engine::put_alias_entries(dirs, writes); !put)
                spdlog::warn("import: aliases not stored: {}", put.error().message);
            stats.aliases = static_cast<std::int64_t>(writes.size());
        }
    }
    return stats;
}

}  // namespace tbn::transfer
