// The run-time settings (the preview limits, the query result budget, the report run time-out):
// their bounds and defaults, their stored values and a change of one, one set of rules for both
// route families. Thread-safe; the calls on a `SharedDb` take the database lock themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/data_source.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::service {

struct SettingDefinition {
    std::string_view key, label, type;
    std::int64_t min, max;
    std::int64_t default_value;
};

inline constexpr SettingDefinition kPreviewTimeout{
    "preview_timeout", "Data preview timeout (seconds)", "int", 10, 3600, 120};
inline constexpr SettingDefinition kPreviewMaxRows{
    "preview_max_rows", "Max preview rows (0 = show all)", "int", 0, 100000, 100};
inline constexpr SettingDefinition kRunTimeout{
    "run_timeout", "Report run timeout (seconds)", "int", 10, 86400, 600};
inline constexpr SettingDefinition kQueryResultMaxMb{
    kResultBudgetSetting,
    "Max query result size (MB)",
    "int",
    1,
    4096,
    static_cast<std::int64_t>(kDefaultResultMegabytes)};
inline constexpr std::array<SettingDefinition, 4> kSettingDefinitions = {
    kPreviewTimeout, kPreviewMaxRows, kRunTimeout, kQueryResultMaxMb};

// Exact key comparison; none for any other key.
const SettingDefinition* find_setting_definition(std::string_view key);

struct SettingValue {
    const SettingDefinition* definition;
    std::string value;  // as stored; the default where none is
};
// Every known setting in table order; a failed read fails.
Result<std::vector<SettingValue>> setting_values(store::SharedDb& shared);
Result<std::string> setting_value(store::SharedDb& shared, const SettingDefinition& definition);
// The stored value as a whole number, the default where it is none. A run goes on with the
// default where the setting cannot be read, told in the log. REQUIRES: the lock is held.
std::int64_t int_setting(store::Db& db, const SettingDefinition& definition);
// The bounds of a dataset's query on every road: all rows, within the byte budget of the
// `query_result_max_mb` setting. REQUIRES: the lock is held.
ResultBounds result_bounds(store::Db& db);

// What becomes of a value outside the setting's bounds.
enum class OutOfRange { Refuse, Clamp };
// The text the setting stores for `value`. Out of bounds it is refused with "Value cannot be less
// than {min}" / "Value cannot be greater than {max}", or moved to the nearer bound.
Result<std::string> setting_text(const SettingDefinition& definition, std::int64_t value,
                                 OutOfRange out_of_range);
// Stores that text and gives it.
Result<std::string> save_setting(store::SharedDb& shared, const SettingDefinition& definition,
                                 std::int64_t value, OutOfRange out_of_range);

// A whole number as the app sends a setting's value, Unicode White_Space around it allowed.
std::optional<std::int64_t> read_setting_number(std::string_view text);

}  // namespace tbn::service
