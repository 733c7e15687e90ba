/*
 * Reads, checks and stores the settings listed in `kSettingDefinitions`. Reads that show a setting
 * go through `stored_text` and report a database failure, whereas `int_setting` logs the failure
 * and carries on with the default. A change is first turned into text by `setting_text`, which
 * applies the bounds, and only then written by `save_setting` under the lock.
 */
#include "service/settings.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "store/settings.h"
#include "util/unicode_text.h"
#include "util/value.h"

namespace tbn::service {

// The pointer leads into the constant table, so it stays valid for the whole program; an unknown
// key gives null, which the caller has to check.
const SettingDefinition* find_setting_definition(std::string_view key) {
    for (const auto& definition : kSettingDefinitions) {
        if (definition.key == key) return &definition;
    }
    return nullptr;
}

namespace {

Result<std::string> stored_text(store::Db& db, const SettingDefinition& definition) {
    auto text = store::read_setting(db, definition.key, std::to_string(definition.default_value));
    if (!text) return database_failure(text.error());
    return text;
}

}  // namespace

Result<std::vector<SettingValue>> setting_values(store::SharedDb& shared) {
    std::vector<SettingValue> values;
    // One lock spans the whole loop, so no other holder of it can change a setting between two of
    // the reads.
    auto db = store::lock_db(shared);
    for (const auto& definition : kSettingDefinitions) {
        auto text = stored_text(db, definition);
        if (!text) return std::unexpected(text.error());
        values.push_back({&definition, *std::move(text)});
    }
    return values;
}

Result<std::string> setting_value(store::SharedDb& shared, const SettingDefinition& definition) {
    auto db = store::lock_db(shared);
    return stored_text(db, definition);
}

std::int64_t int_setting(store::Db& db, const SettingDefinition& definition) {
    auto value = store::read_int_setting(db, definition.key, definition.default_value);
    if (!value) {
        spdlog::warn("setting {} unreadable, its default used: {}", definition.key,
                     value.error().message);
        return definition.default_value;
    }
    return *value;
}

ResultBounds result_bounds(store::Db& db) {
    // `int_setting` does not apply the bounds, so they are applied here: a stored 5000 counts as
    // 4096 and a stored 0 or -3 as 1. This also keeps a negative number from turning into a huge
    // size in the cast below.
    const auto megabytes = std::clamp(int_setting(db, kQueryResultMaxMb), kQueryResultMaxMb.min,
                                      kQueryResultMaxMb.max);
    return ResultBounds{.bytes = static_cast<std::size_t>(megabytes) * kMegabyte};
}

Result<std::string> setting_text(const SettingDefinition& definition, std::int64_t value,
                                 OutOfRange out_of_range) {
    if (out_of_range == OutOfRange::Refuse) {
        if (value < definition.min) {
            return fail(ErrorKind::Refused,
                        fmt::format("Value cannot be less than {}", definition.min));
        }
        if (value > definition.max) {
            return fail(ErrorKind::Refused,
                        fmt::format("Value cannot be greater than {}", definition.max));
        }
    }
    // After the checks for `Refuse` the value is already within bounds and the clamp changes
    // nothing. With `Clamp`, a preview timeout of 5 gives "10" and one of 4000 gives "3600".
    return std::to_string(std::clamp(value, definition.min, definition.max));
}

Result<std::string> save_setting(store::SharedDb& shared, const SettingDefinition& definition,
                                 std::int64_t value, OutOfRange out_of_range) {
    // Worked out before the lock is taken, so a refused value neither waits for the database nor
    // reaches it.
    auto text = setting_text(definition, value, out_of_range);
    if (!text) return text;
    auto db = store::lock_db(shared);
    if (auto written = store::write_setting(db, definition.key, *text); !written) {
        return database_failure(written.error());
    }
    return text;
}

std::optional<std::int64_t> read_setting_number(std::string_view text) {
    return read_int_text(trim_text(text));
}

}  // namespace tbn::service
