#pragma once
// A small JSON reader for the program's own files (run records): objects keep their keys in
// file order, numbers are doubles, strings are UTF-8.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace record {

class JsonValue {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    static std::optional<JsonValue> parse(std::string_view text, std::string& error);

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }

    // Member of an object, or null when absent (or not an object).
    const JsonValue* find(std::string_view key) const;
    // Typed reads with a fallback for a missing or other-typed value.
    std::string text(std::string_view key, std::string fallback = {}) const;
    double number(std::string_view key, double fallback = 0) const;

    const std::string& string() const { return string_; }
    double number() const { return number_; }
    bool boolean() const { return bool_; }
    const std::vector<JsonValue>& items() const { return items_; }
    const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  private:
    friend class JsonParser;
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

}  // namespace record
