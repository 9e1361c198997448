/*
 * Parses JSON text into a tree of JsonValue objects by recursive descent and offers lookups on the
 * result. JsonValue::parse() runs a JsonParser over the text; value() picks a reader by the first
 * character, and array() and object() call value() again for their contents. The readers share one
 * position, p_, and write straight into the node they are given. The first failure sets the error
 * and returns false through all the callers, so parse() gives either a whole tree or none.
 */
#include "record/json_value.h"

#include <cstdlib>

namespace record {

// Holds only a view of the text, which must stay alive while parsing runs. It is a friend of
// JsonValue because it fills the private fields directly.
class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : t_(text) {}

    // Only blanks may follow the top value: "1 2" is refused at offset 2.
    bool document(JsonValue& out) {
        if (!value(out, 0)) return false;
        skip();
        if (p_ != t_.size()) return fail("text after the value");
        return true;
    }
    std::string error;

  private:
    // Bounds the recursion, and with it the stack used by deeply nested input. The top value has
    // depth 0, so a value at depth 64 is still read and one at 65 is refused.
    static constexpr int kMaxDepth = 64;

    // Returns false so that a reader can report and leave in one statement. The offset counts
    // bytes from 0.
    bool fail(const char* what) {
        error = std::string(what) + " at offset " + std::to_string(p_);
        return false;
    }
    void skip() {
        while (p_ < t_.size() &&
               (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
            ++p_;
    }
    // substr() shortens itself at the end of the text, so a cut-off "tru" simply fails to match.
    // What follows the word is left to the caller: "truex" matches here and is refused when the x
    // turns up.
    bool literal(std::string_view word) {
        if (t_.substr(p_, word.size()) != word) return fail("unknown literal");
        p_ += word.size();
        return true;
    }
    // Expects a freshly made node: the branches for false and null rely on the defaults of bool_
    // and kind_ and do not set them.
    bool value(JsonValue& out, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        skip();
        if (p_ >= t_.size()) return fail("value expected");
        char c = t_[p_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind_ = JsonValue::Kind::String;
            return string(out.string_);
        }
        if (c == 't') {
            out.kind_ = JsonValue::Kind::Bool;
            out.bool_ = true;
            return literal("true");
        }
        if (c == 'f') {
            out.kind_ = JsonValue::Kind::Bool;
            return literal("false");
        }
        if (c == 'n') return literal("null");
        // Any other character lands here, and number() reports "value expected" if it cannot
        // belong to a number.
        return number(out);
    }
    bool number(JsonValue& out) {
        std::size_t start = p_;
        if (p_ < t_.size() && t_[p_] == '-') ++p_;
        // Collects characters loosely and leaves the grammar to strtod below: "1-2" is taken
        // whole, strtod stops after the 1, and the mismatch makes it a malformed number.
        while (p_ < t_.size() && ((t_[p_] >= '0' && t_[p_] <= '9') || t_[p_] == '.' ||
                                  t_[p_] == 'e' || t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
            ++p_;
        if (p_ == start) return fail("value expected");
        // strtod needs a terminated string, which a view into the text is not.
        std::string digits(t_.substr(start, p_ - start));
        char* end = nullptr;
        out.kind_ = JsonValue::Kind::Number;
        out.number_ = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size()) return fail("malformed number");
        return true;
    }
    // Writes one code point as one to four bytes, the first marking the length and the others
    // carrying six bits each. U+3042 takes the three-byte branch and becomes E3 81 82.
    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads four hex digits, high digit first, and leaves p_ behind them. The length is checked up
    // front, so the loop needs no bounds test.
    bool hex4(uint32_t& out) {
        if (p_ + 4 > t_.size()) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t_[p_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            // Runs of plain bytes are copied at once: logs are long and mostly plain.
            std::size_t run = p_;
            // Stops at a quote, a backslash, a control character or the end. The unsigned cast
            // matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise be
            // negative and count as control characters.
            while (run < t_.size() && t_[run] != '"' && t_[run] != '\\' &&
                   static_cast<unsigned char>(t_[run]) >= 0x20)
                ++run;
            out.append(t_.substr(p_, run - p_));
            p_ = run;
            if (p_ >= t_.size()) return fail("unterminated string");
            char c = t_[p_++];
            if (c == '"') return true;
            if (c != '\\') return fail("control character in string");
            if (p_ >= t_.size()) return fail("unterminated string");
            char e = t_[p_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // Code points above U+FFFF are written as two escapes, a high and a low
                    // surrogate. D83D followed by DE00 gives 10000 + (3D << 10) + 200 = 1F600, all
                    // in hex.
                    if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(p_, 2) == "\\u") {
                        p_ += 2;
                        uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
    }
    // Each element is appended empty and then parsed in place, which saves copying finished
    // subtrees. A comma must be followed by another value, so "[1,]" fails with "value expected".
    bool array(JsonValue& out, int depth) {
        out.kind_ = JsonValue::Kind::Array;
        ++p_;
        skip();
        // The empty array is settled here, because the loop always reads an element first.
        if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
        for (;;) {
            out.items_.emplace_back();
            if (!value(out.items_.back(), depth + 1)) return false;
            skip();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
            return fail("',' or ']' expected");
        }
    }
    // Members are kept in the order read, and a repeated key is stored again, not merged. After a
    // comma a quoted name must follow, so a trailing comma fails with "member name expected".
    bool object(JsonValue& out, int depth) {
        out.kind_ = JsonValue::Kind::Object;
        ++p_;
        skip();
        if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
        for (;;) {
            skip();
            if (p_ >= t_.size() || t_[p_] != '"') return fail("member name expected");
            out.members_.emplace_back();
            if (!string(out.members_.back().first)) return false;
            skip();
            if (p_ >= t_.size() || t_[p_] != ':') return fail("':' expected");
            ++p_;
            if (!value(out.members_.back().second, depth + 1)) return false;
            skip();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
            return fail("',' or '}' expected");
        }
    }

    std::string_view t_;
    std::size_t p_ = 0;
};

// error is written only on failure; on success it keeps what the caller had in it.
std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string& error) {
    JsonValue v;
    JsonParser parser(text);
    if (!parser.document(v)) {
        error = parser.error;
        return std::nullopt;
    }
    return v;
}

// Searches from the front, so the first of several equal keys wins. The time grows with the number
// of members, and the pointer is valid only as long as this object is unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& [k, v] : members_)
        if (k == key) return &v;
    return nullptr;
}

// An empty string that is present is returned as it is; the fallback does not replace it.
std::string JsonValue::text(std::string_view key, std::string fallback) const {
    const JsonValue* v = find(key);
    return v && v->kind_ == Kind::String ? v->string_ : fallback;
}

// Does no conversion: a member holding the string "5" gives the fallback, not 5.
double JsonValue::number(std::string_view key, double fallback) const {
    const JsonValue* v = find(key);
    return v && v->kind_ == Kind::Number ? v->number_ : fallback;
}

}  // namespace record
