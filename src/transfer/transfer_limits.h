// The bounds of one configuration import, far above any real configuration, so that no request
// costs more than what a form could send: expanded text sizes, record and alias counts, and the
// length of every name and text a record carries. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "transfer/import_records.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::transfer {

// The expanded size of `config.xml` and of `marker_aliases.json`.
inline constexpr std::uint64_t kMaxConfigTextBytes = 8ull << 20;
// Per kind: data sources, datasets, dataset parameters, aliases, templates.
inline constexpr std::size_t kMaxImportRecords = 10000;
inline constexpr std::size_t kMaxNameChars = 255;
inline constexpr std::size_t kMaxTextChars = 512 * 1024;

// "More than 10000 {kind}": the refusal of a list longer than an import may hold.
std::string too_many_records(std::string_view kind);

// Fails `TooLarge` when a kind holds more than `kMaxImportRecords`.
Result<> check_record_count(std::size_t count);

// What a format calls the dataset fields it names its own way, for the refusal to name them.
struct DatasetFieldNames {
    std::string_view source_name, params;
};
inline constexpr DatasetFieldNames kPackageFieldNames{"owner_name", "params"};
inline constexpr DatasetFieldNames kDocumentFieldNames{"datasource_name", "params_json"};

// 400 "{what} {field} is longer than {n} characters" when a field of a record an import read,
// whatever its format, is longer than it allows: names and the short fields `kMaxNameChars`,
// texts (SQL, descriptions, parameters, passwords, an alias's expansion) `kMaxTextChars`. `what`
// names the kind ("Data source"). Data sources first, then datasets, then aliases.
Result<> check_record_lengths(const ImportRecords& records, DatasetFieldNames names);

// The same for the members `fields` of a record a form sends; the others are not looked at.
Result<> check_member_lengths(const Json& record, std::string_view what,
                              std::span<const std::string_view> fields);

// The JSON configuration document's counts, each refusal a 400 naming the list.
Result<> check_document_counts(const Json& document);

// The bytes that start a UTF-8 sequence: the code points of valid text.
std::size_t text_chars(std::string_view text);

}  // namespace tbn::transfer
