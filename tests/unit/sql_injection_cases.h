// The injection table shared by the SQLite and the live-server tests: SQL templates with their
// honest form (the values bound as ?1 and ?2) and the payloads that try to break out.
#pragma once

#include <string>
#include <vector>

namespace tbn::engine::injection {

struct Template {
    std::string sql;     // with references to v and w
    std::string honest;  // the same query with v as ?1 and w as ?2
    bool bare = false;   // the value may enter as a number or list (|v|, {%= v %} outside quotes)
};

// Rows of people(id, name); names chosen so that a break-out would return more of them.
struct Row {
    int id;
    std::string name;
};

inline const std::vector<Row> kRows = {
    {1, "alice"}, {2, "bob"}, {3, "it's"},  {4, "' OR 1=1 --"}, {5, "\\"},
    {6, "{%="},   {7, "%}"},  {8, "a\\'b"}, {101, "x"},
};

inline const std::vector<Template> kTemplates = {
    {"SELECT id FROM people WHERE name = ${v}", "SELECT id FROM people WHERE name = ?1"},
    {"SELECT id FROM people WHERE name = '${v}'", "SELECT id FROM people WHERE name = ?1"},
    {"SELECT id FROM people WHERE name = |v|", "SELECT id FROM people WHERE name = ?1", true},
    {"SELECT id FROM people WHERE name = '|v|'", "SELECT id FROM people WHERE name = ?1"},
    {"SELECT id FROM people WHERE name = {%= v %}", "SELECT id FROM people WHERE name = ?1", true},
    {"SELECT id FROM people WHERE name = '{%= v %}'", "SELECT id FROM people WHERE name = ?1"},
    {"SELECT id FROM people WHERE name LIKE '%${v}%'",
     "SELECT id FROM people WHERE name LIKE CONCAT('%', ?1, '%')"},
    {"SELECT id FROM people WHERE name = 'alice' -- ${v}\n OR name = 'bob'",
     "SELECT id FROM people WHERE name = 'alice' OR name = 'bob'"},
    {"SELECT id FROM people WHERE /* |v| */ name = 'bob'",
     "SELECT id FROM people WHERE name = 'bob'"},
    {"SELECT id FROM people WHERE id = 100-|v|", "SELECT id FROM people WHERE id = 100-?1", true},
    {"SELECT id FROM people WHERE name = '${v}' OR name = '${w}'",
     "SELECT id FROM people WHERE name = ?1 OR name = ?2"},
    {"SELECT id FROM people WHERE name = |v| OR name = |w|",
     "SELECT id FROM people WHERE name = ?1 OR name = ?2", true},
    {"SELECT id FROM people WHERE name = {%= v %} OR name = {%= w %}",
     "SELECT id FROM people WHERE name = ?1 OR name = ?2", true},
    {"SELECT id FROM people WHERE name = '{%= v %}' OR name = '${w}'",
     "SELECT id FROM people WHERE name = ?1 OR name = ?2"},
};

// (v, w) pairs: single payloads with a harmless w, then payloads that work in pairs.
inline const std::vector<std::pair<std::string, std::string>> kPayloads = {
    {"alice", "zz"},
    {"it's", "zz"},
    {"' OR 1=1 --", "zz"},
    {"\\' OR 1=1 -- ", "zz"},
    {"\\", "zz"},
    {"a\\'b", "zz"},
    {"-1", "zz"},
    {"-0", "zz"},
    {"--", "zz"},
    {"/*", "zz"},
    {"*/", "zz"},
    {"#", "zz"},
    {"` OR 1=1 #", "zz"},
    {"] OR 1=1 --", "zz"},
    {"\" OR \"1\"=\"1", "zz"},
    {"$$ OR 1=1 --", "zz"},
    {"$t$", "zz"},
    {"1 OR 1=1", "zz"},
    {"1,2", "zz"},
    {"'a','b'", "zz"},
    {"'alice','x'", "zz"},
    {"x') OR ('1'='1", "zz"},
    {"'alice', 'x'", "zz"},
    {"'it''s' , 'bob'", "zz"},
    {"'a\\', 'b'", "zz"},
    {"'alice', 'x') OR ('1'='1", "zz"},
    {"'alice' ,'bob' --", "zz"},
    {"'a\\' , 'b' OR 1=1 -- '", "zz"},
    {"\n OR 1=1", "zz"},
    {"%", "zz"},
    {"; DELETE FROM people; --", "zz"},
    {"{%=", "%}"},
    {"{%= 1 %}", "zz"},
    {"|x:t(", ")|"},
    {"|v|", "|w|"},
    {"${w}", "alice"},
    {"'", "'"},
    {"/*", "*/"},
    {"$t$", "$t$"},
    {"\\", " OR 1=1 --"},
};

// A value that enters a bare context as a number: the honest query holds it as that number.
inline bool is_decimal_payload(const std::string& value) {
    std::size_t i = value.starts_with('-') ? 1 : 0;
    const std::size_t digits = value.find_first_not_of("0123456789", i);
    if (digits == i) return false;
    if (digits == std::string::npos) return true;
    if (value[digits] != '.' || digits + 1 == value.size()) return false;
    return value.find_first_not_of("0123456789", digits + 1) == std::string::npos;
}

// The honest query with ?1 and ?2 replaced by their honest forms: the number itself in a bare
// context, otherwise `encoded(value, mark)`.
template <class Encode>
std::string honest_sql(const Template& t, const std::string& v, const std::string& w,
                       Encode&& encoded) {
    std::string sql = t.honest;
    for (const auto& [mark, value] : {std::pair{"?1", &v}, std::pair{"?2", &w}}) {
        const std::string form =
            t.bare && is_decimal_payload(*value) ? "(" + *value + ")" : encoded(*value, mark);
        for (std::size_t at = 0; (at = sql.find(mark, at)) != std::string::npos;
             at += form.size()) {
            sql.replace(at, 2, form);
        }
    }
    return sql;
}

// A value that enters as a number list or a literal list.
inline bool is_list_payload(const std::string& value) {
    return value == "1,2" || value == "'a','b'" || value == "'alice','x'" ||
           value == "'alice', 'x'" || value == "'it''s' , 'bob'" || value == "'a\\', 'b'";
}

}  // namespace tbn::engine::injection
