// Reading state of an SQL text in one dialect: whether a position lies in code, a string
// literal, a quoted name, a comment or (PostgreSQL) a dollar-quoted string. Plain data.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql_resolve.h"

namespace tbn::engine {

struct SqlReadState {
    enum Region { Code, Literal, QuotedName, LineComment, BlockComment, DollarQuote };
    Region region = Code;
    char close = 0;               // the quote that ends the literal or name
    bool backslash = false;       // the literal takes backslash escapes (MySQL, PostgreSQL E'')
    int comment_depth = 0;        // nested block comments (PostgreSQL, SQL Server)
    bool versioned_code = false;  // inside MySQL's executed "/*! ... */"
    std::string dollar_tag;       // "$tag$" that ends the dollar-quoted string
};

// Moves past one lexical step at `i` of `text` and returns the index after it. `text` ends
// where the reader may not look (the start of substituted text); `before` is the SQL written
// before `i`, as the database will read it.
std::size_t advance_sql_reader(SqlReadState& state, std::string_view text, std::size_t i,
                               std::string_view before, SqlDialect dialect);

// True for the characters an unquoted name is made of (PostgreSQL: "$" too).
bool is_sql_name_char(char c);

}  // namespace tbn::engine
