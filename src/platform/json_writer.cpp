/*
 * Builds JSON text by appending to one string as the calls arrive. Each value or opening bracket
 * first goes through separator, which places the comma, the indentation and the name. Begin calls
 * push an entry on the nesting stack and end calls pop it, so the caller must pair them, innermost
 * first, and give names inside objects but not inside arrays.
 */
#include "platform/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform {

std::string JsonWriter::quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void JsonWriter::separator(std::string_view key) {
    // At the top level the stack is empty, so neither comma nor line break is added.
    if (!first_.empty()) {
        if (!first_.back()) out_ += ",";
        first_.back() = false;
        if (!compact_) {
            out_ += "\n";
            // The depth counts the container being filled: a member two levels down gets four
            // spaces.
            out_.append(first_.size() * 2, ' ');
        }
    }
    if (!key.empty()) out_ += quote(key) + (compact_ ? ":" : ": ");
}

JsonWriter& JsonWriter::beginObject(std::string_view key) {
    separator(key);
    out_ += "{";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Read before the pop, so an empty object closes as {}; the indentation below uses the size
    // after it, the parent's level.
    bool empty = first_.back();
    first_.pop_back();
    if (!empty && !compact_) {
        out_ += "\n";
        out_.append(first_.size() * 2, ' ');
    }
    out_ += "}";
    return *this;
}

JsonWriter& JsonWriter::beginArray(std::string_view key) {
    separator(key);
    out_ += "[";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty && !compact_) {
        out_ += "\n";
        out_.append(first_.size() * 2, ' ');
    }
    out_ += "]";
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view key, std::string_view text) {
    separator(key);
    out_ += quote(text);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view key, int64_t number) {
    separator(key);
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view key, bool flag) {
    separator(key);
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view key, double number) {
    separator(key);
    // to_chars: the C locale's point whatever locale the window switched the program to.
    char text[64];
    // JSON has no NaN or infinity, so these become null; 1.5 is written as 1.500.
    auto end = std::isfinite(number)
                   ? std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 3).ptr
                   : std::copy_n("null", 4, text);
    out_.append(text, end);
    return *this;
}

JsonWriter& JsonWriter::null(std::string_view key) {
    separator(key);
    out_ += "null";
    return *this;
}

}  // namespace platform
