/*
 * Builds the package archive in memory from the database rows, the alias map and the template
 * files. `read_rows` does all the database work under the lock and returns plain rows, so alias
 * loading, file reads and packing run after the lock is released. The selection is applied before
 * anything is packed. A template that cannot be read is logged and reported beside the archive,
 * while a database, cipher or zip failure ends the export with no package.
 */
#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "ooxml/zip_writer.h"
#include "transfer/config_package.h"
#include "transfer/package_entry_names.h"
#include "util/whole_file.h"

namespace tbn::transfer {
namespace {

// An absent list keeps everything, but a list that is given and empty keeps nothing: with ids {3,
// 5}, key 5 stays and key 4 goes.
template <class T>
bool selected(const std::optional<std::vector<T>>& list, const T& key) {
    return !list || std::find(list->begin(), list->end(), key) != list->end();
}

template <class Row, class Key>
void keep_selected(std::vector<Row>& rows, const std::optional<std::vector<std::int64_t>>& ids,
                   Key key) {
    std::erase_if(rows, [&](const Row& row) { return !selected(ids, key(row)); });
}

// What is left after the selection. `datasets` holds only the `row` part of the store's result, as
// the id beside it is used for selecting alone.
struct ExportRows {
    std::vector<DataSourceConfig> datasources;
    std::vector<PackageDataSet> datasets;
    std::vector<store::PackageTemplateFile> templates;
};

Result<ExportRows> read_rows(store::SharedDb& shared, const PackageSelection& selection,
                             const TransferUser& user) {
    // Held until the function returns, so no other holder of the lock can change rows between the
    // three reads.
    auto db = store::lock_db(shared);
    auto sources = store::read_package_data_sources(db, user);
    if (!sources) return database_failure(sources.error());
    auto sets = store::read_package_datasets(db, user);
    if (!sets) return database_failure(sets.error());
    auto files = store::read_package_template_files(db, user);
    if (!files) return database_failure(files.error());
    keep_selected(*sources, selection.datasource_ids, [](const auto& r) { return r.id; });
    // Runs after the selection, so a password that fails to encipher stops the export only when
    // its data source is part of it.
    if (auto enciphered = encipher_exported_passwords(*sources); !enciphered)
        return std::unexpected(enciphered.error());
    // The lists are filtered independently: choosing a dataset does not bring its data source
    // along.
    keep_selected(*sets, selection.dataset_ids, [](const auto& r) { return r.id; });
    keep_selected(*files, selection.template_ids, [](const auto& r) { return r.id; });
    ExportRows rows{*std::move(sources), {}, *std::move(files)};
    for (auto& set : *sets) rows.datasets.push_back(std::move(set.row));
    return rows;
}

}  // namespace

Result<PackageExport> export_package(store::SharedDb& db, const PackageSelection& selection,
                                     const TransferUser& user, const store::DataDirs& dirs) {
    auto rows = read_rows(db, selection, user);
    if (!rows) return std::unexpected(rows.error());
    // An alias map that fails to load counts as empty, and the export goes on.
    engine::AliasMap aliases = engine::load_alias_map(dirs).value_or(engine::AliasMap::object());
    engine::AliasMap kept = engine::AliasMap::object();
    for (const auto& [name, target] : aliases.items())
        if (selected(selection.alias_keys, name)) kept[name] = target;

    ooxml::ZipWriter writer;
    auto add = [&](std::string_view name, std::string_view data) -> Result<> {
        if (auto added = writer.add_entry(name, data); !added)
            return fail(ErrorKind::Refused, added.error().message);
        return {};
    };
    if (auto ok = add("config.xml", write_config_xml(rows->datasources, rows->datasets)); !ok)
        return std::unexpected(ok.error());
    if (auto ok = add("marker_aliases.json", write_alias_list(kept)); !ok)
        return std::unexpected(ok.error());
    PackageExport package;
    std::set<std::string> taken;
    for (const auto& file : rows->templates) {
        // Named first, so that a file left out moves no other entry's name: an import pairs the
        // entries with its rows by these names.
        const auto entry = package_entry_file_name(file.file_name, taken);
        auto bytes = read_whole_file(file.file_path);
        if (!bytes) {
            // The full path goes to the log only; the caller gets just the file name.
            spdlog::warn("export: template \"{}\" left out, its file {} cannot be read: {}",
                         file.file_name, file.file_path, bytes.error().message);
            package.left_out.push_back(file.file_name);
            continue;
        }
        if (auto ok = add("templates/" + entry, *bytes); !ok) return std::unexpected(ok.error());
    }
    auto archive = writer.finish();
    if (!archive) return fail(ErrorKind::Refused, archive.error().message);
    package.bytes = *std::move(archive);
    return package;
}

}  // namespace tbn::transfer
