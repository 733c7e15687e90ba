/*
 * Turns data sources, datasets and marker aliases into the text a package carries, and turns that
 * text back into records. On the way out, values pass through `xml_element`, where they are
 * escaped. On the way in, `read_config_xml` cleans the bytes to UTF-8, `xml_blocks` cuts the text
 * into blocks, and `xml_tag_values` takes the first match for a field inside its block. The search
 * knows nothing of nesting, so a block has to be narrowed before a tag name that also occurs
 * deeper in it is looked up. The alias functions do the same job for a JSON list, and no state is
 * kept between calls.
 */
#include "transfer/config_xml.h"

#include <unordered_map>

#include "engine/json_store.h"
#include "util/json_text.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::transfer {
namespace {

// One pass, each entity decoded once: "&amp;lt;" reads "&lt;".
std::string unescape_xml_text(std::string_view text) {
    // Each entity ends in a semicolon and none is the start of another, so at most one fits and
    // their order does not matter. Other references, such as "&#10;", pass through as they stand.
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'},    {"&gt;", '>'},   {"&quot;", '"'},
        {"&apos;", '\''}, {"&#39;", '\''}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        out.append(text.substr(at, amp == std::string_view::npos ? amp : amp - at));
        if (amp == std::string_view::npos) break;
        at = amp + 1;
        // An ampersand that begins no listed entity is kept and the scan goes on right after it:
        // "a&b" reads "a&b".
        char decoded = '&';
        for (const auto& [entity, c] : kEntities) {
            if (text.substr(amp, entity.size()) == entity) {
                decoded = c;
                at = amp + entity.size();
                break;
            }
        }
        out += decoded;
    }
    return out;
}

// Quotes stay as they are, since values are written as element text and never inside an attribute.
std::string escape_xml_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A string goes out bare, without JSON quotes; anything else goes out as its JSON text.
// `read_param` does not parse it again, so a list of options comes back as a string.
std::string json_or_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : json_dump(value);
}

// An entry that is not an object still writes a whole block, with an empty name, the type "string"
// and both flags "0", so the number of parameters stays the same.
void append_param(std::string& out, const Json& entry) {
    const bool object = entry.is_object();
    // The pointer leads into `entry` and is valid only as long as that is.
    auto member = [&](const char* key) -> const Json* {
        if (!object) return nullptr;
        auto it = entry.find(key);
        return it == entry.end() ? nullptr : &*it;
    };
    auto string_or = [&](const char* key, std::string_view fallback) {
        const Json* v = member(key);
        return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
    };
    // Only the JSON value true gives "1"; the number 1 or the text "true" gives "0".
    auto flag = [&](const char* key) {
        const Json* v = member(key);
        return v && v->is_boolean() && v->get<bool>() ? "1" : "0";
    };
    const Json* options = member("options");
    const Json* fallback = member("default");
    // A missing default must not come back as the text "None" on the other side.
    std::string default_text =
        fallback && !fallback->is_null() ? value_to_text(value_from_json(*fallback)) : "";
    out += "<Param>";
    out += xml_element("Name", string_or("name", ""));
    out += xml_element("DataType", string_or("type", "string"));
    out += xml_element("Options", options ? json_or_text(*options) : "");
    out += xml_element("DefaultValue", default_text);
    out += xml_element("Required", flag("required"));
    out += xml_element("Multi", flag("multi"));
    out += "</Param>";
}

void append_params(std::string& out, std::string_view params_json) {
    out += "<Params>";
    if (!params_json.empty()) {
        // With exceptions off, broken JSON yields a discarded value, which is not an array, so the
        // wrapper is written empty instead of the export failing.
        Json params = Json::parse(params_json, nullptr, false);
        if (params.is_array())
            for (const auto& entry : params) append_param(out, entry);
    }
    out += "</Params>";
}

// The block with every `Param` block removed, so that a parameter's `Name` is not the dataset's.
std::string without_param_blocks(std::string_view block) {
    std::string out;
    std::size_t from = 0;
    for (auto [begin, end] : xml_blocks(block, "Param")) {
        // Copies the gap between the previous block and this one: "A<Param>x</Param>B" becomes
        // "AB".
        out.append(block.substr(from, begin - from));
        from = end;
    }
    out.append(block.substr(from));
    return out;
}

// Options and default come back as strings whatever they were before, and a flag is true only for
// exactly "1".
Json read_param(std::string_view block) {
    std::string type = xml_tag_values(block, "DataType");
    return Json{{"name", xml_tag_values(block, "Name")},
                {"type", type.empty() ? "string" : type},
                {"options", xml_tag_values(block, "Options")},
                {"default", xml_tag_values(block, "DefaultValue")},
                {"required", xml_tag_values(block, "Required") == "1"},
                {"multi", xml_tag_values(block, "Multi") == "1"}};
}

SourceRecord read_datasource(std::string_view block) {
    // The values are matched to the fields of `SourceRecord` by position. Two swapped strings
    // would still compile, so any change to the field order there must be made here too.
    return SourceRecord{
        xml_tag_values(block, "Name"),        xml_tag_values(block, "DBType"),
        xml_tag_values(block, "Host"),        package_integer(xml_tag_values(block, "Port")),
        xml_tag_values(block, "User"),        xml_tag_values(block, "Password"),
        xml_tag_values(block, "Database"),    xml_tag_values(block, "FilePath"),
        xml_tag_values(block, "Description"), package_integer(xml_tag_values(block, "ID"))};
}

DatasetRecord read_dataset(std::string_view block) {
    Json params = Json::array();
    // The search text includes the closing bracket, so the `Params` wrapper is not taken for a
    // `Param` block.
    for (auto [begin, end] : xml_blocks(block, "Param"))
        params.push_back(read_param(block.substr(begin, end - begin)));
    const std::string own = without_param_blocks(block);
    std::string return_type = xml_tag_values(own, "ReturnType");
    // Every field is given here, so the record's own default for the return type never applies and
    // "multi_row" has to be supplied again.
    return DatasetRecord{xml_tag_values(own, "Name"),
                         xml_tag_values(own, "OwnerName"),
                         package_integer(xml_tag_values(own, "DataSourceID")),
                         xml_tag_values(own, "QuerySQL"),
                         return_type.empty() ? "multi_row" : return_type,
                         json_dump(params),
                         xml_tag_values(own, "Description")};
}

}  // namespace

// An empty value is written as "<Name />". `xml_tag_values` looks for "<Name>", does not find it
// and returns an empty string, so the value survives the round trip. The name itself is not
// escaped and must be a valid tag name.
std::string xml_element(std::string_view name, std::string_view value) {
    std::string out = "<" + std::string(name);
    if (value.empty()) return out + " />";
    out += ">" + escape_xml_text(value) + "</" + std::string(name) + ">";
    return out;
}

std::string write_config_xml(const std::vector<DataSourceConfig>& datasources,
                             const std::vector<PackageDataSet>& datasets) {
    std::string out = "<?xml version='1.0' encoding='utf-8'?>\n<TabulonConfig>";
    std::unordered_map<std::int64_t, std::string_view> names;
    // The views point into `datasources`, which outlives the map. If an id is repeated, the first
    // name stays.
    for (const auto& ds : datasources) names.emplace(ds.id, ds.name);
    for (const auto& ds : datasources) {
        out += "<DataSource>";
        out += xml_element("ID", std::to_string(ds.id));
        out += xml_element("Name", ds.name);
        out += xml_element("DBType", ds.db_type);
        out += xml_element("Host", ds.host);
        out += xml_element("Port", std::to_string(ds.port));
        out += xml_element("User", ds.user);
        out += xml_element("Password", ds.password);
        out += xml_element("Database", ds.database);
        out += xml_element("FilePath", ds.file_path);
        out += xml_element("Description", ds.description);
        out += "</DataSource>";
    }
    for (const auto& set : datasets) {
        // A dataset whose source is not among those exported gets an empty owner name but still
        // carries the id.
        auto owner = names.find(set.data_source_id);
        out += "<DataSet>";
        out += xml_element("Name", set.name);
        out += xml_element("DataSourceID", std::to_string(set.data_source_id));
        out += xml_element("OwnerName", owner == names.end() ? "" : owner->second);
        out += xml_element("QuerySQL", set.query_sql);
        out += xml_element("ReturnType", set.return_type);
        out += xml_element("Description", set.description);
        append_params(out, set.params_json);
        out += "</DataSet>";
    }
    out += "</TabulonConfig>";
    return out;
}

// The end offset lies past the closing tag: "<T>a</T><T>b" gives the single range [0, 8). A block
// that is never closed ends the scan, and the blocks found before it are kept.
std::vector<std::pair<std::size_t, std::size_t>> xml_blocks(std::string_view text,
                                                            std::string_view name) {
    const std::string start = "<" + std::string(name) + ">";
    const std::string end = "</" + std::string(name) + ">";
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t p = 0;
    while (true) {
        std::size_t open = text.find(start, p);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find(end, open);
        if (close == std::string_view::npos) break;
        blocks.emplace_back(open, close + end.size());
        // Going on past the closing tag keeps the ranges in order and free of overlap, which
        // `without_param_blocks` relies on when it copies the gaps.
        p = close + end.size();
    }
    return blocks;
}

// The opening tag must match to the letter, so one with attributes or inner spaces counts as
// absent.
std::string xml_tag_values(std::string_view block, std::string_view name) {
    const std::string start = "<" + std::string(name) + ">";
    const std::string end = "</" + std::string(name) + ">";
    std::size_t open = block.find(start);
    if (open == std::string_view::npos) return "";
    std::size_t from = open + start.size();
    std::size_t close = block.find(end, from);
    if (close == std::string_view::npos) return "";
    return unescape_xml_text(trim_text(block.substr(from, close - from)));
}

ConfigXmlContent read_config_xml(std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    // The ranges are offsets into the cleaned text, not into `bytes`, whose length may differ.
    // `text` must outlive the view.
    const std::string_view view = text;
    ConfigXmlContent content;
    for (auto [begin, end] : xml_blocks(view, "DataSource"))
        content.datasources.push_back(read_datasource(view.substr(begin, end - begin)));
    for (auto [begin, end] : xml_blocks(view, "DataSet"))
        content.datasets.push_back(read_dataset(view.substr(begin, end - begin)));
    return content;
}

Json alias_entry_to_json(const std::string& name, const Json& target) {
    return Json{{"alias", name}, {"target", target}};
}

engine::AliasMap parse_alias_list(const Json& elements) {
    engine::AliasMap aliases = engine::AliasMap::object();
    if (!elements.is_array()) return aliases;
    std::vector<std::pair<std::string, Json>> members;
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        // The type is checked before `get`, which would throw on anything but a string. The target
        // may be any JSON value, null included.
        auto alias = element.find("alias");
        auto target = element.find("target");
        if (alias == element.end() || !alias->is_string() || target == element.end()) continue;
        members.emplace_back(alias->get<std::string>(), *target);
    }
    engine::assign_store_members(aliases, std::move(members));
    return aliases;
}

std::string write_alias_list(const engine::AliasMap& aliases) {
    Json list = Json::array();
    for (const auto& [name, target] : aliases.items())
        list.push_back(alias_entry_to_json(name, target));
    return json_dump(list, 2);
}

// " 5432 " reads 5432 and "abc" reads 0. For ids, 0 also means none in the import records, so an
// unreadable id counts as one not given.
std::int64_t package_integer(std::string_view text) {
    return read_int_text(trim_text(text)).value_or(0);
}

}  // namespace tbn::transfer
