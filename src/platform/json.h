#pragma once
// JSON for every document the program writes and reads (reports, run records, plans):
// nlohmann's ordered_json, so objects keep the order their writer gave them.
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/json_fwd.h"

namespace platform {

// The document as text: one line (JSON Lines) or indented by two for reading. Text that is
// not valid UTF-8 comes out with U+FFFD in its place, so no document is ever invalid.
inline std::string jsonText(const Json& json, bool compact) {
    return json.dump(compact ? -1 : 2, ' ', false, Json::error_handler_t::replace);
}

// Times and measures to the millisecond (or thousandth), as every document gives them.
inline double jsonMilli(double value) {
    return std::isfinite(value) ? std::round(value * 1000.0) / 1000.0 : value;
}

// Text that comes a piece at a time (produce hands it to its sink, which returns false to
// stop), handed on as the inside of a JSON string as jsonText writes it: for a document whose
// one long string is never held whole. A character cut by a piece's end goes with the next.
using TextProducer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;
inline TextProducer jsonStringContent(TextProducer text) {
    return [text = std::move(text)](const std::function<bool(std::string_view)>& sink) {
        std::string carried;
        bool written = true;
        auto pass = [&](std::string_view bytes) {
            const std::string escaped = jsonText(Json(bytes), true);
            written = sink(std::string_view(escaped).substr(1, escaped.size() - 2));
            return written;
        };
        bool whole = text([&](std::string_view piece) {
            carried.append(piece);
            std::size_t cut = carried.size();
            for (std::size_t back = 1; back <= 3 && back <= carried.size(); ++back) {
                const auto c = static_cast<unsigned char>(carried[carried.size() - back]);
                if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
                const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (length > back) cut = carried.size() - back;
                break;
            }
            const bool ok = pass(std::string_view(carried).substr(0, cut));
            carried.erase(0, cut);
            return ok;
        });
        if (written && !carried.empty()) pass(carried);
        return whole && written;
    };
}

}  // namespace platform
