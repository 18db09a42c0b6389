// tqzepctl's --json output: one JSON object on one line per command (per
// refresh for watch), in the shape the README documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"

namespace tqzepctl {

// Builds one JSON text; commas and nesting are kept track of here.
class JsonWriter {
  public:
    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    JsonWriter& key(const char* name);
    // Text in the program's code page (what the library gives), written as
    // escaped UTF-8.
    JsonWriter& string(const std::string& text);
    JsonWriter& number(uint64_t value);
    JsonWriter& boolean(bool value);

    const std::string& text() const { return text_; }

  private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void before_value();

    std::string text_;
    std::vector<bool> first_; // per open object or array: nothing written in it yet
    bool after_key_ = false;
};

// Opens the command's object with its first members, "command" and "ok".
JsonWriter command_object(const char* command, bool ok);

// "error": {"code", "code_hex", "name", "step"}.
void write_failure(JsonWriter& json, const Failure& failure);

// "record", "size" and then "value": {"dec": ...} or "error": {...}, into the
// object open in `json`.
void write_record_fields(JsonWriter& json, const RecordReading& reading);

// The same fields as an object of their own.
void write_record(JsonWriter& json, const RecordReading& reading);

// Prints the text and a line end, and flushes, so a reader of a pipe gets
// whole lines as they are made.
void print_json_line(const JsonWriter& json);

} // namespace tqzepctl
