// SQL parameter resolution of any text in every dialect, against parameters of each JSON type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/sql_resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tbn::engine::SqlDialect;
    std::string_view sql(reinterpret_cast<const char*>(data), size);
    // Static, so the values are built on the first input and shared read-only by later ones. The
    // name value carries a quote, a backslash and a comment mark, the characters on whose escaping
    // dialects differ.
    static const tbn::engine::ParamValues params = {
        {"name", "O'Brien\\\"; --"}, {"n", 42},          {"x", -1.5},
        {"ids", {1, 2, 3}},          {"flag", true},     {"none", nullptr},
        {"names", {"a'b", "c"}},     {"obj", {{"k", 1}}}};
    for (auto dialect : {SqlDialect::Standard, SqlDialect::Sqlite, SqlDialect::MySql,
                         SqlDialect::Postgres, SqlDialect::SqlServer}) {
        (void)tbn::engine::resolve_sql(sql, params, dialect);
    }
    // The results are discarded, so an input fails only by crashing or tripping a sanitizer.
    return 0;
}
