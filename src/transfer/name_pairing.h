// Which server row each imported record of one kind writes, so that no row is written twice:
// records and rows of one name are paired one to one, each side in id order (an export lists its
// records so), those of the same key first (a dataset's data source). A record left without a row
// is new. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tbn::transfer {

struct PairingRow {
    std::string name;
    std::int64_t id = 0;
    std::int64_t key = 0;  // 0: none
};

struct PairingRecord {
    std::string name;
    std::int64_t key = 0;    // 0: none
    bool takes_part = true;  // false: never paired (a record that is skipped anyway)
};

// Per record, the index into `rows` of its row, or none. `rows` need not be sorted.
std::vector<std::optional<std::size_t>> pair_by_name(const std::vector<PairingRecord>& records,
                                                     const std::vector<PairingRow>& rows);

// The data sources an import has written or met, for its datasets to find theirs.
struct ImportedSources {
    std::vector<std::string> names;         // per record
    std::vector<std::int64_t> package_ids;  // per record; 0 when the package gives none
    std::vector<std::int64_t> row_ids;      // per record, the row written or met; 0 when none
    // The rows records of the import are met by, each keyed by its own id: a record whose
    // package id is a row's id and whose name is that row's pairs with it first.
    std::vector<PairingRow> server_rows;
};

struct SourceLookup {
    enum Kind { Found, Absent, Ambiguous } kind = Absent;
    std::int64_t id = 0;
};

// A dataset's data source by name: the one record of that name (of several, the one whose
// package id is `package_id`), else the one server row of that name. Several that fit are
// ambiguous; none is absent.
SourceLookup find_dataset_source(const ImportedSources& sources, const std::string& name,
                                 std::int64_t package_id);

// The first in id order of the data sources named `name` that the import wrote or met or may
// meet: where a dataset goes whose data source only its name tells.
std::optional<std::int64_t> first_source_named(const ImportedSources& sources,
                                               const std::string& name);

}  // namespace tbn::transfer
