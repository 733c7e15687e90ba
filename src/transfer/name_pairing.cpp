/*
 * Matches imported records to existing rows by name and tells a dataset which data source it
 * belongs to. `pair_by_name` works on indexes grouped by name and marks each row it gives away.
 * The two lookups read `ImportedSources`, whose three per-record vectors are indexed together and
 * must be equally long. `find_dataset_source` reports a tie as ambiguous, while
 * `first_source_named` settles it by the lowest id.
 */
#include "transfer/name_pairing.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace tbn::transfer {

std::vector<std::optional<std::size_t>> pair_by_name(const std::vector<PairingRecord>& records,
                                                     const std::vector<PairingRow>& rows) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indexes are sorted, not the rows, so the results still point into the caller's vector.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].id < rows[b].id; });
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t i : order) by_name[rows[i].name].push_back(i);

    std::vector<std::optional<std::size_t>> paired(records.size());
    std::vector<bool> taken(rows.size(), false);
    // Only looks for a row; the caller has to mark it as taken.
    auto first_free = [&](const PairingRecord& record,
                          bool same_key) -> std::optional<std::size_t> {
        auto group = by_name.find(record.name);
        if (group == by_name.end()) return std::nullopt;
        for (std::size_t i : group->second)
            if (!taken[i] && (!same_key || rows[i].key == record.key)) return i;
        return std::nullopt;
    };
    // Key matches go first over all records, so that a looser match cannot use up their row. Take
    // rows with id 3, key 7 and id 5, key 2, and records with keys 0 and 7, all of one name: the
    // second record gets id 3, then the first gets id 5.
    for (bool same_key : {true, false}) {
        for (std::size_t r = 0; r < records.size(); ++r) {
            const auto& record = records[r];
            // A key of 0 means none, so it must not count as equal to a row's 0; such a record
            // waits for the second pass.
            if (!record.takes_part || paired[r] || (same_key && record.key == 0)) continue;
            if (auto row = first_free(record, same_key)) {
                taken[*row] = true;
                paired[r] = row;
            }
        }
    }
    return paired;
}

SourceLookup find_dataset_source(const ImportedSources& sources, const std::string& name,
                                 std::int64_t package_id) {
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < sources.names.size(); ++i)
        if (sources.names[i] == name) named.push_back(i);
    auto record = [&](std::size_t i) {
        const std::int64_t id = sources.row_ids[i];
        // A record without a row gives Absent, even though its name matched.
        return id > 0 ? SourceLookup{SourceLookup::Found, id} : SourceLookup{};
    };
    if (named.size() == 1) return record(named.front());
    // With two records named alike and package ids 3 and 4, asking for 4 finds the second. Asking
    // for 9 or 0 is ambiguous, and the server rows are not consulted.
    if (named.size() > 1) {
        std::optional<std::size_t> hit;
        for (std::size_t i : named) {
            if (package_id <= 0 || sources.package_ids[i] != package_id) continue;
            if (hit) return {SourceLookup::Ambiguous, 0};
            hit = i;
        }
        return hit ? record(*hit) : SourceLookup{SourceLookup::Ambiguous, 0};
    }
    // Reached only when no record has the name. It starts as Absent, and a second row of that name
    // makes it ambiguous.
    SourceLookup found;
    for (const auto& row : sources.server_rows) {
        if (row.name != name) continue;
        if (found.kind == SourceLookup::Found) return {SourceLookup::Ambiguous, 0};
        found = {SourceLookup::Found, row.id};
    }
    return found;
}

std::optional<std::int64_t> first_source_named(const ImportedSources& sources,
                                               const std::string& name) {
    std::optional<std::int64_t> first;
    auto take = [&](std::int64_t id) {
        // Ids of 0 or below stand for no row and are passed over. With 8 and 4 from records and 6
        // from a server row, the result is 4.
        if (id > 0 && (!first || id < *first)) first = id;
    };
    for (std::size_t i = 0; i < sources.names.size(); ++i)
        if (sources.names[i] == name) take(sources.row_ids[i]);
    for (const auto& row : sources.server_rows)
        if (row.name == name) take(row.id);
    return first;
}

}  // namespace tbn::transfer
