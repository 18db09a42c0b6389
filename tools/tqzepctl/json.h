// tqzepctl's --json output: one JSON object on one line per command (per
// refresh for watch), in the shape the README documents. Every object
// carries "schema": kJsonSchema, raised only when a member changes meaning
// or goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"

namespace tqzepctl {

inline constexpr uint64_t kJsonSchema = 1;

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
    JsonWriter& signed_number(int64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();

    const std::string& text() const { return text_; }

  private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void before_value();

    std::string text_;
    std::vector<bool> first_; // per open object or array: nothing written in it yet
    bool after_key_ = false;
};

// Opens the command's object with its first members, "schema", "command"
// and "ok".
JsonWriter command_object(const char* command, bool ok);

// Ends the command's object with "exit_status", prints it as one line and
// returns the status.
int print_command_json(JsonWriter& json, int exit_status);

// The members of an error object: "code", "code_hex", "name", "step" (for a
// library call) and "message", the line a person reads.
void write_failure_fields(JsonWriter& json, const Failure& failure);
// "error": {...} with those members.
void write_failure(JsonWriter& json, const Failure& failure);

// "record", "size" and then "value": {"dec": ...} and "number", or
// "error": {...}, into the object open in `json`.
void write_record_fields(JsonWriter& json, const RecordReading& reading);

// The same fields as an object of their own.
void write_record(JsonWriter& json, const RecordReading& reading);

// {"value": n, "name": "running"} or {"error": {...}} for record 64 or 65.
void write_state(JsonWriter& json, const char* key, const StateValue& state, const char* name);

// Prints the text and a line end, and flushes, so a reader of a pipe gets
// whole lines as they are made. False when the output is closed.
bool print_json_line(const JsonWriter& json);

} // namespace tqzepctl
