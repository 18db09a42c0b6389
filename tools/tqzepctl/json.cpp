/*
 * Turns what the commands found into JSON text that is kept in memory until print_json_line writes
 * it. JsonWriter appends straight to one string and puts the commas in itself; the functions after
 * it build the shared members with it. A command's object is opened by command_object, filled by
 * the caller and closed by print_command_json, so the exit status is its last member.
 */
#include "json.h"

#include <cstdio>

#include "code_page.h"
#include "options.h"
#include "tools/common/error_names.h"
#include "tools/common/tool_console.h"

namespace tqzepctl {

// Runs before keys and values alike and writes the comma between neighbours. In {"a":1,"b":2} the
// key a finds first_ true and clears it, the 1 finds after_key_ set and gets no comma, and the key
// b finds first_ false and gets one. At top level first_ is empty and nothing is written.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            text_ += ',';
        first_.back() = false;
    }
}

// The comma belongs to the enclosing level, so it is settled before the new level is pushed.
JsonWriter& JsonWriter::open(char bracket) {
    before_value();
    text_ += bracket;
    first_.push_back(true);
    return *this;
}

// Each close needs its own open: pop_back on an empty vector is undefined.
JsonWriter& JsonWriter::close(char bracket) {
    text_ += bracket;
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(const char* name) {
    string(name);
    text_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(const std::string& text) {
    before_value();
    text_ += '"';
    for (char c : utf8_from_code_page(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text_ += escape;
        } else {
            text_ += c;
        }
    }
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::number(uint64_t value) {
    before_value();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::signed_number(int64_t value) {
    before_value();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    text_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    before_value();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter command_object(const char* command, bool ok) {
    JsonWriter json;
    json.begin_object().key("schema").number(kJsonSchema);
    json.key("command").string(command).key("ok").boolean(ok);
    return json;
}

int print_command_json(JsonWriter& json, int exit_status) {
    json.key("exit_status").number(static_cast<uint64_t>(exit_status)).end_object();
    print_json_line(json);
    return exit_status;
}

void write_failure_fields(JsonWriter& json, const Failure& failure) {
    json.key("code").number(failure.code);
    json.key("code_hex").string(code_hex(failure.code));
    json.key("name").string(error_name(failure.code, failure.step));
    // Step 0 stands for no library call, so the member is left out.
    if (failure.step != 0)
        json.key("step").number(static_cast<uint64_t>(failure.step));
    json.key("message").string(failure_text(failure));
}

void write_failure(JsonWriter& json, const Failure& failure) {
    json.key("error").begin_object();
    write_failure_fields(json, failure);
    json.end_object();
}

void write_record_fields(JsonWriter& json, const RecordReading& reading) {
    json.key("record").number(reading.record);
    json.key("size").number(reading.size);
    if (reading.ok) {
        json.key("value").begin_object();
        for (const Rendering& rendering : reading.renderings)
            json.key(format_name(rendering.format_type)).string(rendering.text);
        json.end_object();
        // "number" is left out when record_number finds none in the reading.
        int64_t number = 0;
        if (record_number(reading, number))
            json.key("number").signed_number(number);
    } else {
        write_failure(json, reading.failure);
    }
}

void write_record(JsonWriter& json, const RecordReading& reading) {
    json.begin_object();
    write_record_fields(json, reading);
    json.end_object();
}

// `name` is used only when the state was read.
void write_state(JsonWriter& json, const char* key, const StateValue& state, const char* name) {
    json.key(key).begin_object();
    if (state.ok)
        json.key("value").number(state.value).key("name").string(name);
    else
        write_failure(json, state.failure);
    json.end_object();
}

bool print_json_line(const JsonWriter& json) {
    tool_console::out(json.text() + "\n", tool_console::Narrow::kUtf8);
    return tool_console::flush();
}

} // namespace tqzepctl
