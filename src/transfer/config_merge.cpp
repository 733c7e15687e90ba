#include "transfer/config_merge.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auth/random_text.h"
#include "auth/secret_cipher.h"
#include "datasources/data_source.h"
#include "datasources/password_target.h"
#include "engine/report_files.h"
#include "store/data_sources.h"
#include "store/templates.h"
#include "transfer/name_pairing.h"
#include "util/check.h"
#include "util/json.h"
#include "util/json_text.h"

namespace tbn::transfer {
namespace {

std::string text_field(const Json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

std::int64_t int_field(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return 0;
    return json_int64(*it).value_or(0);
}

std::string return_type_field(const Json& record) {
    auto it = record.find("return_type");
    return it != record.end() && it->is_string() ? it->get<std::string>() : "multi_row";
}

bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(a, ec);
    if (ec || size != std::filesystem::file_size(b, ec) || ec) return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(64 * 1024), y(64 * 1024);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

struct Merger {
    Db& db;
    const MergeInput& in;
    MergeOutcome out;
    ImportedSources sources;
    std::vector<std::optional<std::size_t>> source_pairs, dataset_pairs;
    std::vector<PairingRow> dataset_rows;
    std::unordered_map<std::string, std::int64_t> template_ids;  // the first wins
    std::set<std::filesystem::path> destinations;
    std::unordered_set<std::string> stored_aliases;

    // Lookups by name read every changeable row once, so an import grows linearly with size.
    Result<> build_name_maps() {
        auto rows = store::changeable_datasource_names(db, in.user);
        if (!rows) return database_failure(rows.error());
        for (auto& [name, id] : *rows) sources.server_rows.push_back({name, id, 0});
        std::vector<PairingRecord> records;
        for (const auto& record : in.content.datasources) {
            sources.names.push_back(text_field(record, "name"));
            sources.package_ids.push_back(int_field(record, "package_id"));
            records.push_back({sources.names.back(), 0, true});
        }
        sources.row_ids.assign(records.size(), 0);
        source_pairs = pair_by_name(records, sources.server_rows);
        if (auto mapped = map_template_entries(); !mapped) return mapped;
        if (!in.aliases.empty()) {
            const engine::AliasMap stored =
                engine::load_alias_map(in.dirs).value_or(engine::AliasMap::object());
            for (const auto& [name, value] : stored.items()) stored_aliases.insert(name);
        }
        return {};
    }

    static std::optional<std::int64_t> lookup(
        const std::unordered_map<std::string, std::int64_t>& map, const std::string& key) {
        auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    }

    Result<> refuse_unreachable(const DataSourceConfig& f) {
        ConnectionSettings settings{f.db_type, f.host, f.port, f.user, "", f.database, f.file_path};
        auto source = build_data_source(f.db_type, settings, in.dirs.db);
        if (!source) return {};
        if (auto allowed = check_data_source(*source); !allowed)
            return fail(ErrorKind::Refused, allowed.error().message);
        return {};
    }

    Result<> datasource(std::size_t index, const Json& record) {
        DataSourceConfig f{0,
                           text_field(record, "name"),
                           text_field(record, "db_type"),
                           text_field(record, "host"),
                           int_field(record, "port"),
                           text_field(record, "user"),
                           text_field(record, "password"),
                           text_field(record, "database"),
                           text_field(record, "file_path"),
                           text_field(record, "description")};
        const auto pair = source_pairs[index];
        if (pair) {
            out.conflicts.datasources.push_back(f.name);
            sources.row_ids[index] = sources.server_rows[*pair].id;
        }
        if (pair && !in.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        if (auto refused = refuse_unreachable(f); !refused) return refused;
        bool with_password = !f.password.empty();
        if (with_password) {
            auto stored = stored_password_form(f.password);
            if (!stored) return database_failure(stored.error());
            f.password = *stored;
        }
        if (!pair) {
            auto id = store::insert_package_datasource(db, f, in.user.id);
            if (!id) return database_failure(id.error());
            sources.row_ids[index] = *id;
        } else {
            f.id = sources.row_ids[index];
            auto target = store::load_stored_connection(db, f.id);
            if (target) f.file_path = overwritten_file_path(f.file_path, target->file_path);
            // A password is never sent to a host it was not given for.
            if (!with_password) {
                if (!target) return database_failure(target.error());
                if (!password_may_stay({target->db_type, target->host, target->port},
                                       {f.db_type, f.host, f.port}))
                    with_password = true;  // stores the empty password
            }
            if (auto done = store::update_package_datasource(db, f, with_password); !done)
                return database_failure(done.error());
        }
        ++out.stats.datasources;
        return {};
    }

    // Each dataset's data source, then which row each dataset meets: one of the same name on the
    // same data source first.
    Result<std::vector<std::optional<std::int64_t>>> pair_datasets() {
        std::vector<std::optional<std::int64_t>> owners;
        std::vector<PairingRecord> records;
        for (const auto& record : in.content.datasets) {
            const std::string name = text_field(record, "name");
            const std::string owner = text_field(record, "owner_name");
            const std::int64_t foreign = int_field(record, "datasource_id_xml");
            auto found = find_dataset_source(sources, owner, foreign);
            std::optional<std::int64_t> id;
            if (found.kind == SourceLookup::Found)
                id = found.id;
            else if (found.kind == SourceLookup::Ambiguous && !in.dry_run)
                spdlog::warn(
                    "import: dataset \"{}\" skipped: several data sources are named \"{}\"", name,
                    owner);
            else if (foreign > 0) {
                auto usable = store::may_use_datasource(db, in.user, foreign);
                if (!usable) return database_failure(usable.error());
                if (*usable) id = foreign;
            }
            owners.push_back(id);
            records.push_back({name, id.value_or(0), id.has_value()});
        }
        auto names = store::changeable_dataset_names(db, in.user);
        if (!names) return database_failure(names.error());
        auto owned = store::usable_dataset_sources(db, in.user);
        if (!owned) return database_failure(owned.error());
        std::unordered_map<std::int64_t, std::int64_t> owner_of(owned->begin(), owned->end());
        for (auto& [name, id] : *names) dataset_rows.push_back({name, id, owner_of[id]});
        dataset_pairs = pair_by_name(records, dataset_rows);
        return owners;
    }

    Result<> dataset(std::size_t index, const Json& record, std::optional<std::int64_t> source) {
        if (!source) {
            ++out.stats.skipped;
            return {};
        }
        auto params = record.find("params");
        store::NewDataset f{*source,
                            text_field(record, "name"),
                            text_field(record, "query_sql"),
                            return_type_field(record),
                            params == record.end() ? "null" : json_dump(*params),
                            text_field(record, "description")};
        const auto pair = dataset_pairs[index];
        if (pair) out.conflicts.datasets.push_back(f.name);
        if (pair && !in.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        if (pair) {
            if (auto done = store::update_package_dataset(db, dataset_rows[*pair].id, f); !done)
                return database_failure(done.error());
        } else {
            auto id = store::insert_dataset(db, f, in.user.id);
            if (!id) return database_failure(id.error());
        }
        ++out.stats.datasets;
        return {};
    }

    // The file's own name unless a file or a row is there; then a free random one. Never an
    // existing file, so that placing before the commit replaces nothing.
    Result<std::filesystem::path> destination(const std::string& file_name) {
        const auto& dir = in.dirs.templates;
        auto plain = dir / file_name;
        std::error_code ec;
        if (!std::filesystem::exists(plain, ec) && !ec) {
            auto in_use = store::template_file_in_use(db, plain.string(), 0);
            if (!in_use) return database_failure(in_use.error());
            if (!*in_use && destinations.insert(plain).second) return plain;
        }
        std::string extension(engine::file_extension(file_name));
        if (!extension.empty()) extension.insert(0, ".");
        const std::string prefix = std::string(engine::file_stem(file_name)) + "_";
        while (true) {
            auto name = unique_random_file_name(dir, prefix, 4, extension);
            if (!name) return io_failure(name.error().message);
            if (destinations.insert(dir / *name).second) return dir / *name;
        }
    }

    // Entry names as the export gives them (" (2)" for a repeated file name), then the stored
    // names, so a package of this server's comes back to the rows it was made from.
    Result<> map_template_entries() {
        auto files = store::changeable_template_file_names(db, in.user);
        if (!files) return database_failure(files.error());
        std::unordered_set<std::int64_t> changeable;
        for (const auto& [name, id] : *files) changeable.insert(id);
        auto exported = store::read_package_template_files(db, in.user);
        if (!exported) return database_failure(exported.error());
        std::set<std::string> taken;
        for (const auto& row : *exported) {
            auto entry = engine::package_entry_file_name(row.file_name, taken);
            if (changeable.contains(row.id)) template_ids.emplace(std::move(entry), row.id);
        }
        for (auto& [name, id] : *files) template_ids.emplace(name, id);
        return {};
    }

    Result<> template_file(const PackageTemplate& file) {
        auto found = lookup(template_ids, file.file_name);
        if (found) out.conflicts.templates.push_back(file.file_name);
        if (found && !in.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        if (!in.dry_run) {
            std::optional<std::string> previous;
            if (found) {
                auto stored = store::template_file_path(db, *found);
                if (!stored) return database_failure(stored.error());
                previous = *std::move(stored);
            }
            // The same workbook again changes nothing, so a re-import leaves no file behind.
            if (previous && same_file_content(*previous, file.staged)) {
                ++out.stats.templates;
                return {};
            }
            auto target = destination(file.file_name);
            if (!target) return std::unexpected(target.error());
            if (previous) out.replaced.emplace_back(*previous);
            const std::string path = target->string();
            auto done =
                found ? store::update_package_template_file(db, *found, path, file.markers_json)
                      : store::insert_package_template(db, engine::file_stem(file.file_name),
                                                       file.file_name, path, file.markers_json,
                                                       in.user.id);
            if (!done) return database_failure(done.error());
            FilePlacement placement{file.staged, *target, {}, 0, {}};
            const auto plain = in.dirs.templates / file.file_name;
            if (found && previous && std::filesystem::path(*previous) == plain && *target != plain)
                placement = {file.staged, *target, plain, *found, file.markers_json};
            out.placements.push_back(std::move(placement));
        }
        ++out.stats.templates;
        return {};
    }

    void alias(const std::string& name, const Json& value) {
        if (stored_aliases.contains(name)) {
            out.conflicts.aliases.push_back(name);
            if (!in.overwrite) {
                ++out.stats.skipped;
                return;
            }
        }
        out.alias_writes.emplace_back(name, value.is_string() ? value.get<std::string>() : "");
        ++out.stats.aliases;
    }
};

}  // namespace

std::string overwritten_file_path(const std::string& packaged, const std::string& current) {
    std::error_code ec;
    if (std::filesystem::exists(packaged, ec) || !std::filesystem::exists(current, ec))
        return packaged;
    return current;
}

Result<std::string> stored_password_form(std::string_view password) {
    if (password.empty() || decrypt_secret(password)) return std::string(password);
    return encrypt_secret(password);
}

Result<> encipher_exported_passwords(std::vector<DataSourceConfig>& rows) {
    for (auto& row : rows) {
        auto stored = stored_password_form(row.password);
        if (!stored) return io_failure(stored.error().message);
        row.password = *std::move(stored);
    }
    return {};
}

Result<MergeOutcome> merge_package(Transaction& transaction, const MergeInput& input) {
    TBN_DCHECK(transaction.is_open());
    Merger merger{transaction.db(), input, {}, {}, {}, {}, {}, {}, {}, {}};
    if (auto built = merger.build_name_maps(); !built) return std::unexpected(built.error());
    const auto& content = input.content;
    for (std::size_t i = 0; i < content.datasources.size(); ++i)
        if (auto done = merger.datasource(i, content.datasources[i]); !done)
            return std::unexpected(done.error());
    auto owners = merger.pair_datasets();
    if (!owners) return std::unexpected(owners.error());
    for (std::size_t i = 0; i < content.datasets.size(); ++i)
        if (auto done = merger.dataset(i, content.datasets[i], (*owners)[i]); !done)
            return std::unexpected(done.error());
    for (const auto& file : input.templates)
        if (auto done = merger.template_file(file); !done) return std::unexpected(done.error());
    for (const auto& [name, value] : input.aliases.items()) merger.alias(name, value);
    return std::move(merger.out);
}

}  // namespace tbn::transfer
