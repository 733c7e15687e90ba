#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/param_refs.h"

namespace tbn::engine {
namespace {

// "begin-end:text" for each span a walk visits.
template <class Walk>
std::vector<std::string> spans(Walk walk, std::string_view text) {
    std::vector<std::string> out;
    walk(text, [&](std::size_t begin, std::size_t end, std::string_view inner) {
        out.push_back(std::to_string(begin) + "-" + std::to_string(end) + ":" + std::string(inner));
    });
    return out;
}

TEST(ParamRefSpans, DollarReferencesAndValueMarkers) {
    struct Case {
        const char* text;
        std::vector<std::string> dollars, values;
    };
    const Case cases[] = {
        {"a ${x} b ${y}", {"2-6:x", "9-13:y"}, {}},
        {"${}${a}", {"3-7:a"}, {}},       // an empty name is no reference
        {"${a ${b}", {"0-8:a ${b"}, {}},  // the first close ends the first open
        {"${a", {}, {}},                  // no close
        {"{%= x + 1 %} and {%=y%}", {}, {"0-12:x + 1", "17-23:y"}},
        {"{%= ${p} %}", {"4-8:p"}, {"0-11:${p}"}},
        {"{%=%}", {}, {"0-5:"}},  // an empty marker is still visited
        {"{%= open", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spans(for_each_dollar_reference, c.text), c.dollars) << c.text;
        EXPECT_EQ(spans(for_each_value_marker, c.text), c.values) << c.text;
    }
}

}  // namespace
}  // namespace tbn::engine
