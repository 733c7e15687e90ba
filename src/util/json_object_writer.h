// The members of one JSON object written in order onto a text, for answers whose large members
// are written in pieces: `key` starts a member whose value the caller appends itself. The text
// may be moved out between members (a spool settling), the writer only appends. One writer per
// object; not shared between threads.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"
#include "util/json_text.h"

namespace tbn {

class JsonObjectWriter {
  public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // Starts member `name`; its value is to be appended to the text returned.
    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        append_json_string(out_, name);
        out_ += ':';
        return out_;
    }
    void value(std::string_view name, const Json& value) { key(name) += json_dump(value); }
    // A value already written as JSON text.
    void raw(std::string_view name, std::string_view json_text) { key(name) += json_text; }
    void text(std::string_view name, std::string_view text) { append_json_string(key(name), text); }
    void close() { out_ += '}'; }

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace tbn
