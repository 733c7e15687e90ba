#include "util/json_object_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tbn {
namespace {

// The members written one by one give the text the whole object dumps to, whatever they hold.
TEST(JsonObjectWriter, WritesWhatTheWholeObjectDumpsTo) {
    const Json cases[] = {
        Json::object(),
        Json{{"file_name", "Café \"Q1\"\\North\n.xlsx"}, {"preview_url", nullptr}},
        Json{{"columns", {"Région", "", "a\tb"}}, {"total", 3}, {"nested", {{"x", 1.5}}}},
        Json{{"bad", std::string("\xff\xfe")}, {"ctrl", std::string("\x01\x1f")}},
    };
    for (const Json& object : cases) {
        std::string out;
        JsonObjectWriter writer(out);
        for (const auto& [name, value] : object.items()) writer.value(name, value);
        writer.close();
        EXPECT_EQ(out, json_dump(object)) << json_dump(object);
    }
}

// Raw, text and nested members as the run answers write them, and the text moved out between
// members as a spool does.
TEST(JsonObjectWriter, RawTextAndNestedMembersInOrder) {
    std::string out = "ignored-prefix:";
    JsonObjectWriter outer(out);
    outer.key("data");
    JsonObjectWriter inner(out);
    inner.raw("rows", R"([["a",1]])");
    std::string settled = std::move(out);
    out.clear();
    inner.text("content", "Zoë \"x\"\n");
    inner.close();
    outer.value("total", 2);
    outer.close();
    EXPECT_EQ(settled + out,
              R"(ignored-prefix:{"data":{"rows":[["a",1]],"content":"Zoë \"x\"\n"},"total":2})");
}

}  // namespace
}  // namespace tbn
