/*
 * Merges imported data sources, datasets, template files and aliases into the configuration within
 * a transaction that the caller opens and alone commits. Records are paired with existing rows by
 * name; data sources are written before datasets, which need the row ids of their sources.
 * Template files are linked into place during the merge, while aliases are only collected for the
 * caller to store. The outcome carries counts, conflicts, placements and replaced files, so the
 * caller can finish or undo the work outside the database. With dry_run set, template files and
 * template rows stay untouched, but data source and dataset rows are still written into the
 * transaction, which is then to be rolled back.
 */
#include "transfer/config_merge.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auth/random_text.h"
#include "auth/secret_cipher.h"
#include "datasources/data_source.h"
#include "datasources/password_target.h"
#include "store/data_sources.h"
#include "store/templates.h"
#include "transfer/name_pairing.h"
#include "transfer/package_entry_names.h"
#include "transfer/template_files.h"
#include "util/check.h"
#include "util/file_names.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/template_kind.h"
#include "util/whole_file.h"

namespace tbn::transfer {
namespace {

// The rows of one kind the import may meet by name, and which of them are shared.
struct RowsByName {
    std::vector<PairingRow> rows;
    // Row ids, not positions in `rows`; empty unless the rules meet shared rows.
    std::unordered_set<std::int64_t> shared;
};

// The state of a single import, used for one call of merge(). It keeps references to the database
// and the input, so both must outlive it.
struct Merger {
    Merger(store::Db& database, const MergeInput& input) : db(database), in(input) {}

    store::Db& db;
    const MergeInput& in;
    MergeOutcome out;
    // `names`, `package_ids` and `row_ids` run parallel to the source records; `server_rows` are
    // the rows that were there before. A row id is 0 until datasource() has handled its record.
    ImportedSources sources;
    std::unordered_set<std::int64_t> shared_sources;
    // Entry i belongs to record i and holds a position in `server_rows` or `dataset_rows.rows`,
    // not a row id; no value means that the record met no row.
    std::vector<std::optional<std::size_t>> source_pairs, dataset_pairs;
    RowsByName dataset_rows;
    // The dataset names the importer owns, those this import gives it included.
    std::unordered_set<std::string> owned_dataset_names;
    std::unordered_map<std::string, std::int64_t> template_ids;  // the first wins
    std::unordered_set<std::string> stored_aliases;

    // The changeable rows, then the shared ones when the rules meet them.
    Result<RowsByName> rows_by_name(std::string_view kind, const Result<store::NamedIds>& own,
                                    const Result<store::NamedIds>& shared) {
        RowsByName found;
        auto add = [&](const store::NamedIds& rows, bool is_shared) {
            for (const auto& [name, id] : rows) {
                // A nameless row takes part under the name the export writes for it, so a record
                // "Unnamed dataset 7" comes back to row 7.
                const bool renamed = name.empty() && in.rules.name_unnamed_rows;
                // The closing 0 is the pairing key; the callers set it once the rows are
                // collected.
                found.rows.push_back({renamed ? unnamed_row_name(kind, id) : name, id, 0});
                if (is_shared) found.shared.insert(id);
            }
        };
        if (!own) return database_failure(own.error());
        add(*own, false);
        // The shared result is looked at only under this rule; otherwise the callers pass an empty
        // list and skip the query.
        if (in.rules.meet_shared_rows) {
            if (!shared) return database_failure(shared.error());
            add(*shared, true);
        }
        return found;
    }

    // Lookups by name read every changeable row once, so an import grows linearly with size.
    Result<> build_name_maps() {
        const bool shared = in.rules.meet_shared_rows;
        auto rows = rows_by_name(
            "data source", store::changeable_data_source_names(db, in.user),
            shared ? store::shared_data_source_names(db, in.user) : Result<store::NamedIds>{});
        if (!rows) return std::unexpected(rows.error());
        sources.server_rows = std::move(rows->rows);
        shared_sources = std::move(rows->shared);
        std::vector<PairingRecord> records;
        for (const auto& record : in.records.sources) {
            sources.names.push_back(record.name);
            sources.package_ids.push_back(record.package_id);
            records.push_back({record.name, record.package_id, true});
        }
        // The key of a data source row is its own id, the counterpart of the package id each
        // record brings along.
        for (auto& row : sources.server_rows) row.key = row.id;
        sources.row_ids.assign(records.size(), 0);
        // Pairs against the rows as they were before the first write, so a data source inserted by
        // this import is never met by a later record of it.
        source_pairs = pair_by_name(records, sources.server_rows);
        if (!in.records.templates.empty())
            if (auto mapped = map_template_entries(); !mapped) return mapped;
        if (!in.records.aliases.empty()) {
            // An alias map that cannot be loaded counts as empty, so no alias is reported as a
            // conflict then.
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
        // Settings from which no data source can be built pass here; only one that was built and
        // then fails check_data_source is refused. The password is left empty, as this check goes
        // without it.
        if (!source) return {};
        if (auto allowed = check_data_source(*source); !allowed)
            return fail(ErrorKind::Refused, allowed.error().message);
        return {};
    }

    // One data source record ends in one of four ways: a shared row met is listed and left alone,
    // an own row met is skipped or overwritten as the rules say, and without a pair a new row is
    // inserted. A refusal or a database failure ends the whole merge.
    Result<> datasource(std::size_t index) {
        const SourceRecord& r = in.records.sources[index];
        DataSourceConfig f{0,      r.name,     r.db_type,  r.host,      r.port,
                           r.user, r.password, r.database, r.file_path, r.description};
        const auto pair = source_pairs[index];
        if (pair) {
            // Set before the early returns below, so datasets can still be attached to a data
            // source that is itself skipped or shared.
            sources.row_ids[index] = sources.server_rows[*pair].id;
            // Asked before the overwrite rule, so that overwriting never reaches a shared row.
            if (shared_sources.contains(sources.row_ids[index])) {
                out.shared.datasources.push_back(f.name);
                return {};
            }
            out.conflicts.datasources.push_back(f.name);
        }
        if (pair && !in.rules.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        // Comes after the skips: a record that is not going to be written cannot get the import
        // refused.
        if (auto refused = refuse_unreachable(f); !refused) return refused;
        // Tells the update whether to write the password column. An empty password normally means
        // "not given" and keeps the stored one, unless the rules take it as it is.
        bool with_password = !f.password.empty() || in.rules.password_as_given;
        if (!f.password.empty()) {
            auto stored = stored_password_form(f.password);
            if (!stored) return std::unexpected(stored.error());
            f.password = *stored;
        }
        if (!pair) {
            auto id = store::insert_package_data_source(db, f, in.user.id);
            if (!id) return database_failure(id.error());
            sources.row_ids[index] = *id;
        } else {
            f.id = sources.row_ids[index];
            // Read before the update, which would otherwise replace the very path and host that
            // the new values are compared with.
            auto target = store::load_stored_connection(db, f.id);
            if (target) f.file_path = overwritten_file_path(f.file_path, target->file_path);
            // A password is never sent to a host it was not given for.
            if (!with_password) {
                // Without the stored target nobody can tell whether the old password may stay, so
                // the merge fails. When a password is written anyway, an unreadable target does no
                // harm and only the packaged path is used.
                if (!target) return database_failure(target.error());
                if (!password_may_stay({target->db_type, target->host, target->port},
                                       {f.db_type, f.host, f.port}))
                    with_password = true;  // stores the empty password
            }
            if (auto done = store::update_package_data_source(db, f, with_password); !done)
                return database_failure(done.error());
        }
        ++out.stats.datasources;
        return {};
    }

    // Each dataset's data source, then which row each dataset meets: one of the same name on the
    // same data source first.
    Result<std::vector<std::optional<std::int64_t>>> pair_datasets() {
        // Kept parallel to the dataset records: a record without a data source gets an empty
        // entry, as dropping it would shift all that follow.
        std::vector<std::optional<std::int64_t>> owners;
        std::vector<PairingRecord> records;
        for (const auto& record : in.records.datasets) {
            const std::string& name = record.name;
            const std::string& owner = record.source_name;
            const std::int64_t foreign = record.source_package_id;
            auto found = find_dataset_source(sources, owner, foreign);
            // Only a name that is found nowhere is refused here; one that several data sources
            // bear is no reason to end the import.
            if (found.kind == SourceLookup::Absent && in.rules.refuse_sourceless_datasets)
                return fail(ErrorKind::Refused,
                            owner.empty() ? "Dataset \"" + name + "\" names no data source"
                                          : "Data source not found: \"" + owner + "\" (dataset \"" +
                                                name + "\")");
            // Stays empty when no data source can be settled on; dataset() then leaves the record
            // out.
            std::optional<std::int64_t> id;
            if (found.kind == SourceLookup::Found)
                id = found.id;
            else if (in.rules.sources_by_name_only)
                id = first_source_named(sources, owner);
            else if (found.kind == SourceLookup::Ambiguous && !in.dry_run)
                spdlog::warn(
                    "import: dataset \"{}\" skipped: several data sources are named \"{}\"", name,
                    owner);
            else if (foreign > 0) {
                // Last resort: the package id is tried as a row id of this server, and counts only
                // if the user may use that row.
                auto usable = store::may_use_data_source(db, in.user, foreign);
                if (!usable) return database_failure(usable.error());
                if (*usable) id = foreign;
            }
            owners.push_back(id);
            // Of several of the name, the guess must not steer the pairing: the names decide.
            const bool guessed = in.rules.sources_by_name_only && found.kind != SourceLookup::Found;
            // Key 0 stands for "no sure data source". The last member is false for a record
            // without any, which dataset() will leave out.
            records.push_back({name, guessed ? 0 : id.value_or(0), id.has_value()});
        }
        const bool shared = in.rules.meet_shared_rows;
        auto rows = rows_by_name(
            "dataset", store::changeable_dataset_names(db, in.user),
            shared ? store::shared_dataset_names(db, in.user) : Result<store::NamedIds>{});
        if (!rows) return std::unexpected(rows.error());
        dataset_rows = *std::move(rows);
        auto usable = store::usable_dataset_sources(db, in.user);
        if (!usable) return database_failure(usable.error());
        std::unordered_map<std::int64_t, std::int64_t> owner_of(usable->begin(), usable->end());
        // A row's key is the id of its data source. A dataset missing from the usable list gets 0
        // here, because operator[] creates a zero entry.
        for (auto& row : dataset_rows.rows) row.key = owner_of[row.id];
        dataset_pairs = pair_by_name(records, dataset_rows.rows);
        // Has to follow the pairing, whose result it reads, and may change the owners that are
        // returned.
        if (in.rules.sources_by_name_only) keep_named_sources(owners);
        auto owned = store::owned_dataset_names(db, in.user);
        if (!owned) return database_failure(owned.error());
        // Dataset names are compared with those the importer owns, which need not be all the rows
        // the importer may change.
        for (auto& [name, id] : *owned) owned_dataset_names.insert(std::move(name));
        return owners;
    }

    // A met row whose data source bears the record's data source name stays on it.
    void keep_named_sources(std::vector<std::optional<std::int64_t>>& owners) const {
        // Points at strings inside `sources`, so those vectors must not change while this map is
        // in use. The server rows go in first, and emplace keeps the first entry: an existing row
        // counts under its own name.
        std::unordered_map<std::int64_t, const std::string*> names;
        for (const auto& row : sources.server_rows) names.emplace(row.id, &row.name);
        for (std::size_t i = 0; i < sources.row_ids.size(); ++i)
            names.emplace(sources.row_ids[i], &sources.names[i]);
        for (std::size_t i = 0; i < owners.size(); ++i) {
            if (!owners[i] || !dataset_pairs[i]) continue;
            // Say "main" is the name of data sources 3 and 8 and the guess was 3. If the met
            // dataset sits on 8, its key is 8, whose name matches the record, and the owner
            // becomes 8; without this, overwriting would move the dataset to 3.
            const std::int64_t current = dataset_rows.rows[*dataset_pairs[i]].key;
            auto name = names.find(current);
            if (name != names.end() && *name->second == in.records.datasets[i].source_name)
                owners[i] = current;
        }
    }

    // A dataset left out counts as skipped and is also listed by name for the message; one skipped
    // because overwriting is off is only counted.
    void leave_out(const DatasetRecord& r) {
        out.left_out.push_back({r.name, r.source_name, r.source_package_id});
        ++out.stats.skipped;
    }

    // Must follow pair_datasets, whose pairs and owned names it relies on. The tests go from no
    // data source, over a shared row, to an own row that may not be overwritten; what remains is
    // updated or inserted.
    Result<> dataset(std::size_t index, std::optional<std::int64_t> source) {
        const DatasetRecord& r = in.records.datasets[index];
        if (!source) {
            leave_out(r);
            return {};
        }
        const auto pair = dataset_pairs[index];
        const std::int64_t row_id = pair ? dataset_rows.rows[*pair].id : 0;
        if (pair && dataset_rows.shared.contains(row_id)) {
            out.shared.datasets.push_back(r.name);
            return {};
        }
        if (pair) out.conflicts.datasets.push_back(r.name);
        if (pair && !in.rules.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        // Carries the data source too, so an overwritten dataset is handed to the update together
        // with the owner settled for it.
        store::NewDataset f{*source,       r.name,        r.query_sql,
                            r.return_type, r.params_json, r.description};
        if (pair) {
            if (auto done = store::update_package_dataset(db, row_id, f); !done)
                return database_failure(done.error());
        } else {
            // A marker names a dataset by name: a second of one name would hide one of the two.
            if (!owned_dataset_names.insert(r.name).second) {
                if (!in.dry_run)
                    spdlog::warn(
                        "import: dataset \"{}\" of data source \"{}\" left out: the importer "
                        "already has a dataset of that name{}",
                        r.name, r.source_name,
                        r.source_package_id > 0
                            ? " (data source " + std::to_string(r.source_package_id) +
                                  " of the package)"
                            : "");
                leave_out(r);
                return {};
            }
            auto id = store::insert_dataset(db, f, in.user.id);
            if (!id) return database_failure(id.error());
        }
        ++out.stats.datasets;
        return {};
    }

    // The staged file linked to its own name unless a file or a row is there, else to a free
    // random one. Never over an existing file, so that placing before the commit replaces nothing.
    Result<std::filesystem::path> destination(const PackageTemplate& file) {
        const auto plain = in.dirs.templates / file.file_name;
        // A row can name a path whose file is gone from the disk; linking the new file there would
        // give that row foreign content, so the database is asked as well.
        auto in_use = store::template_file_in_use(db, plain.string(), 0);
        if (!in_use) return database_failure(in_use.error());
        // The dot is added only to an extension that exists, or a file without one would get a
        // name ending in a dot. "report.docx" is handed on as "report" and ".docx".
        std::string extension(file_extension(file.file_name));
        if (!extension.empty()) extension.insert(0, ".");
        auto placed = place_template_file(file.staged, in.dirs.templates,
                                          std::string(file_stem(file.file_name)), extension,
                                          *in_use, in.before_link);
        if (!placed) return io_failure(placed.error().message);
        return placed;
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
        // Grows over every exported row, also those the user may not change, because the export
        // numbers them all. If a foreign row and then an own one share a file name, the own row is
        // known under the name with " (2)"; counting only own rows would miss that.
        std::set<std::string> taken;
        for (const auto& row : *exported) {
            auto entry = package_entry_file_name(row.file_name, taken);
            if (changeable.contains(row.id)) template_ids.emplace(std::move(entry), row.id);
        }
        // emplace does not replace, so a stored name only fills in where no entry name has claimed
        // it already.
        for (auto& [name, id] : *files) template_ids.emplace(name, id);
        return {};
    }

    Result<> template_file(const PackageTemplate& file) {
        auto found = lookup(template_ids, file.file_name);
        // Noted whether or not overwriting follows, so a rehearsal can show what would be
        // replaced.
        if (found) out.conflicts.templates.push_back(file.file_name);
        if (found && !in.rules.overwrite) {
            ++out.stats.skipped;
            return {};
        }
        // A rehearsal ends with the counts and conflicts; neither a file nor a template row is
        // touched.
        if (!in.dry_run) {
            std::optional<std::string> previous;
            if (found) {
                auto stored = store::template_file_path(db, *found);
                if (!stored) return database_failure(stored.error());
                previous = *std::move(stored);
            }
            // The same workbook again changes nothing, so a re-import leaves no file behind.
            if (previous && same_file_content(*previous, file.staged).value_or(false)) {
                ++out.stats.templates;
                return {};
            }
            auto target = destination(file);
            if (!target) return std::unexpected(target.error());
            FilePlacement placement{file.staged, *target, {}, 0, {}};
            const auto plain = in.dirs.templates / file.file_name;
            // The old file still occupies the plain name, so the new one had to be linked under
            // another. Recording the plain name as `home` lets the import move it there after the
            // commit; in other cases `home` stays empty and the file remains where it was linked.
            if (found && previous && std::filesystem::path(*previous) == plain && *target != plain)
                placement = {file.staged, *target, plain, *found, file.markers_json};
            // Recorded before the row is written: if that write fails, merge_records finds the
            // file in this list and removes it.
            out.placements.push_back(std::move(placement));
            // The old file is only listed and not deleted, because a rollback brings back the row
            // that names it.
            if (previous) out.replaced.emplace_back(*previous);
            const std::string path = target->string();
            auto done =
                found
                    ? store::update_package_template_file(db, *found, path, file.markers_json)
                    : store::insert_package_template(db, file_stem(file.file_name), file.file_name,
                                                     path, file.markers_json, in.user.id);
            if (!done) return database_failure(done.error());
        }
        ++out.stats.templates;
        return {};
    }

    // Every record in turn; the files placed so far are in `out` whether it succeeds or not.
    Result<> merge() {
        if (auto built = build_name_maps(); !built) return built;
        const auto& records = in.records;
        for (std::size_t i = 0; i < records.sources.size(); ++i)
            if (auto done = datasource(i); !done) return done;
        // Needs the loop above to be finished, since it looks up datasets' owners among the row
        // ids that datasource() filled in.
        auto owners = pair_datasets();
        if (!owners) return std::unexpected(owners.error());
        for (std::size_t i = 0; i < records.datasets.size(); ++i)
            if (auto done = dataset(i, (*owners)[i]); !done) return done;
        for (const auto& file : records.templates)
            if (auto done = template_file(file); !done) return done;
        // Nothing here can fail or touch the alias store; the writes are only queued.
        for (const auto& alias : records.aliases) this->alias(alias);
        return {};
    }

    void alias(const AliasRecord& record) {
        // A known name is a conflict even when it gets overwritten. Names queued by this import
        // are not added to the set, so it speaks only of aliases stored before.
        if (stored_aliases.contains(record.name)) {
            out.conflicts.aliases.push_back(record.name);
            if (!in.rules.overwrite) {
                ++out.stats.skipped;
                return;
            }
        }
        // Aliases lie outside the transaction, so storing them here would outlast a rollback; the
        // import does it after its commit.
        out.alias_writes.emplace_back(record.name, record.expansion);
        ++out.stats.aliases;
    }
};

}  // namespace

std::string overwritten_file_path(const std::string& packaged, const std::string& current) {
    std::error_code ec;
    // Keeps the current path only when it leads to a file and the packaged one does not. If a
    // package says /old/a.db, which is absent here, and the row says /data/a.db, which exists, the
    // row keeps its path; if neither exists, the packaged one is taken. An error while looking
    // counts as "not there".
    if (std::filesystem::exists(packaged, ec) || !std::filesystem::exists(current, ec))
        return packaged;
    return current;
}

std::string left_out_text(const LeftOutDataset& set) {
    // Gives for instance "sales (main, package id 4)", or "sales (main)" when the record brought
    // no package id.
    std::string text = set.name + " (" + set.datasource;
    if (set.datasource_package_id > 0)
        text += ", package id " + std::to_string(set.datasource_package_id);
    return text + ")";
}

std::string unnamed_row_name(std::string_view kind, std::int64_t id) {
    // Export and import both build the name here, and that is how a nameless row is found again;
    // changing the wording would cut off documents exported before.
    return "Unnamed " + std::string(kind) + " " + std::to_string(id);
}

Result<std::string> stored_password_form(std::string_view password) {
    // A text that decrypts is taken to be enciphered already and stays as it is, so a password
    // passing through here twice is not wrapped twice. The empty password stays empty, which the
    // merge reads as "not given".
    if (password.empty() || decrypt_secret(password)) return std::string(password);
    return encrypt_secret(password);
}

// Works in place and stops at the first failure, with the rows before it already changed, so the
// caller should drop the whole list then.
Result<> encipher_exported_passwords(std::vector<DataSourceConfig>& rows) {
    for (auto& row : rows) {
        auto stored = stored_password_form(row.password);
        if (!stored) return std::unexpected(stored.error());
        row.password = *std::move(stored);
    }
    return {};
}

// Expects an open transaction and neither commits nor rolls it back; after an error the caller
// must not commit, as earlier records may already be written.
Result<MergeOutcome> merge_records(store::Transaction& transaction, const MergeInput& input) {
    TBN_DCHECK(transaction.is_open());
    Merger merger(transaction.db(), input);
    auto merged = merger.merge();
    if (!merged) {
        // The files placed so far go with the rows that a failed merge never commits.
        std::error_code ec;
        // A rollback does not reach the file system, hence the removal by hand. Errors of the
        // removal are ignored so that the caller gets the reason the merge failed.
        for (const auto& placement : merger.out.placements)
            std::filesystem::remove(placement.destination, ec);
        return std::unexpected(merged.error());
    }
    // The explicit move is needed: `out` is a member, and returning a member of a local object
    // would copy it.
    return std::move(merger.out);
}

}  // namespace tbn::transfer
