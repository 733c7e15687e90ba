#include "transfer/config_import.h"

#include <spdlog/spdlog.h>

#include "engine/alias_manager.h"
#include "store/package_rows.h"
#include "store/templates.h"
#include "transfer/import_leftovers.h"
#include "util/template_kind.h"
#include "util/whole_file.h"

namespace tbn::transfer {
namespace {

// Each name a template file is linked to is written down before the link, and the replaced
// files before the commit, so that a restart after a crash on either side of the commit removes
// those that no row names then.
BeforeLink journal_of(const std::filesystem::path& staging) {
    return [journal = staging / kPlacedJournal](const std::filesystem::path& target) -> Result<> {
        if (auto noted = append_line(journal, target.string()); !noted)
            return io_failure(noted.error().message);
        return {};
    };
}

Result<> note_replaced(const std::filesystem::path& staging, const MergeOutcome& outcome) {
    for (const auto& old : outcome.replaced)
        if (auto noted = append_line(staging / kPlacedJournal, old.string()); !noted)
            return io_failure(noted.error().message);
    return {};
}

// The row names its old file's place first, which holds a whole file throughout; the rename then
// swaps the new content in at once.
void return_home(store::Db& db, const std::vector<FilePlacement>& placements) {
    for (const auto& placement : placements) {
        if (placement.home.empty()) continue;
        auto moved = store::update_package_template_file(
            db, placement.row_id, placement.home.string(), placement.markers_json);
        std::error_code ec;
        if (moved) std::filesystem::rename(placement.destination, placement.home, ec);
        const bool renamed = moved && !ec;
        if (moved && !renamed) std::filesystem::remove(placement.destination, ec);
        if (!renamed)
            spdlog::warn("import: the new file of {} was not moved to its name",
                         placement.home.string());
    }
}

void remove_files(const std::vector<FilePlacement>& placements) {
    std::error_code ec;
    for (const auto& placement : placements) std::filesystem::remove(placement.destination, ec);
}

}  // namespace

Result<ImportReport> import_records(store::SharedDb& shared, const MergeInput& input,
                                    const std::filesystem::path& staging) {
    MergeOutcome outcome;
    {
        // Readers go on through the shared connection while this one writes.
        auto db = store::OwnConnection::open(shared);
        if (!db) return database_failure(db.error());
        store::Transaction transaction(*db, true);
        if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
        // Files first, linked as the merge writes their rows: a committed row always names a
        // file in place.
        MergeInput placing = input;
        placing.before_link = journal_of(staging);
        auto merged = merge_records(transaction, placing);
        if (!merged) return std::unexpected(merged.error());
        outcome = *std::move(merged);
        auto placed = note_replaced(staging, outcome);
        if (placed) {
            if (auto committed = transaction.commit(); !committed)
                placed = database_failure(committed.error());
        }
        if (!placed) {
            remove_files(outcome.placements);
            return std::unexpected(placed.error());
        }
        return_home(*db, outcome.placements);
        for (const auto& old : outcome.replaced) {
            std::error_code ec;
            // A file whose use cannot be read stays: a leftover, never a row's file lost.
            auto in_use = store::template_file_in_use(*db, old.string(), 0);
            if (in_use && !*in_use) std::filesystem::remove(old, ec);
        }
    }
    ImportReport report{outcome.stats, std::move(outcome.shared), std::move(outcome.left_out), {}};
    if (auto put = engine::put_alias_entries(input.dirs, outcome.alias_writes); !put) {
        spdlog::warn("import: aliases not stored: {}", put.error().message);
        report.stats.aliases = 0;
        report.aliases_failure = put.error().message;
    }
    return report;
}

std::string import_message(const ImportReport& report) {
    if (report.aliases_failure.empty() && report.left_out.empty()) return "Import successful";
    std::string message = "Imported";
    if (!report.aliases_failure.empty())
        message += ", but the marker aliases were not stored: " + report.aliases_failure;
    if (!report.left_out.empty()) {
        const std::size_t count = report.left_out.size();
        message += report.aliases_failure.empty() ? "; " : "; and ";
        message +=
            std::to_string(count) + (count == 1 ? " data set" : " data sets") + " left out: ";
        for (std::size_t i = 0; i < count; ++i)
            message += (i > 0 ? ", " : "") + left_out_text(report.left_out[i]);
    }
    return message;
}

Result<MergeOutcome> rehearse_import(store::SharedDb& shared, const MergeInput& input) {
    auto db = store::OwnConnection::open(shared);
    if (!db) return database_failure(db.error());
    store::Transaction transaction(*db);
    if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
    return merge_records(transaction, input);
}

}  // namespace tbn::transfer
