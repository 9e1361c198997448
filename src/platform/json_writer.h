/*
 * Declares a writer whose chained calls append to one growing string, which text() returns as it
 * stands, complete only once every begin call has had its end call.
 */
#pragma once
// A small streaming JSON writer for the headless run report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class JsonWriter {
  public:
    // compact: everything on one line (JSON Lines); otherwise indented for reading.
    explicit JsonWriter(bool compact = false) : compact_(compact) {}
    JsonWriter& beginObject(std::string_view key = {});
    JsonWriter& endObject();
    JsonWriter& beginArray(std::string_view key = {});
    JsonWriter& endArray();
    JsonWriter& value(std::string_view key, std::string_view text);
    // Without this overload a string literal would convert to bool and be written as true.
    JsonWriter& value(std::string_view key, const char* text) {
        return value(key, std::string_view(text));
    }
    JsonWriter& value(std::string_view key, int64_t number);
    JsonWriter& value(std::string_view key, int32_t number) { return value(key, int64_t{number}); }
    // Every uint32_t fits in int64_t, so no value turns negative.
    JsonWriter& value(std::string_view key, uint32_t number) { return value(key, int64_t{number}); }
    JsonWriter& value(std::string_view key, bool flag);
    JsonWriter& value(std::string_view key, double number);
    JsonWriter& null(std::string_view key);
    const std::string& text() const { return out_; }

    static std::string quote(std::string_view text);

  private:
    void separator(std::string_view key);
    std::string out_;
    // One entry per open container, innermost last; true until its first member is written.
    std::vector<bool> first_;
    bool compact_ = false;
};

}  // namespace platform
