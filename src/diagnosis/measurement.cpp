/*
 * Turns what a test saw into named numbers with a unit, optional limits and a verdict, and moves
 * them to and from JSON. Values come in through shownValue or judgedValue, or are pulled out of a
 * diagnosis by appendDiagnosisMeasurements. setLimits is the one place that judges: judgedValue
 * calls it with the test's own limits, and applyPlanLimits may call it again later with the
 * plan's, so comparison, status and source stay in step with the limits. Reading a measurement
 * back takes the stored verdict as it is and does not judge again.
 */
#include "diagnosis/measurement.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/json.h"

namespace {

// The bound lies just under 2^53 (about 9.007e15), so a value that passes is an exact integer and
// its cast to int64_t is defined. NaN and the infinities are not whole.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15; }

// An absent key and a value of the wrong type both give nullopt, so the caller picks the fallback
// or leaves the measurement out.
std::optional<double> numberOf(const platform::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Packs a list of bit numbers into a mask: [3, 7] gives 0x88, which is 136. Entries that are not
// unsigned numbers below 32 are skipped, which also keeps the shift within the width of the mask.
uint32_t maskOf(const platform::Json& object, const char* key) {
    uint32_t mask = 0;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return 0;
    for (const auto& bit : *it)
        if (bit.is_number_unsigned() && bit.get<uint64_t>() < 32) mask |= 1u << bit.get<uint64_t>();
    return mask;
}

}  // namespace

// Joins the words and puts a dot only where a word follows a number. For "pass 3,2 image 1":
// "pass" opens a part, "3,2" is glued on and closes it, "image" finds no open part and gets the
// dot, "1" is glued on, giving "pass3,2.image1". These names are what plan limits are matched
// against, so changing the rule makes existing plans miss.
std::string measurementArea(std::string_view area) {
    std::string out;
    bool partOpen = false, capital = false;
    std::size_t i = 0;
    while (i < area.size()) {
        if (area[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = area.find(' ', i);
        if (end == std::string_view::npos) end = area.size();
        std::string_view word = area.substr(i, end - i);
        // The word has at least one character, since i stands on a non-space here. Only that first
        // character decides, so "3,2" counts as a number.
        const bool number = word[0] >= '0' && word[0] <= '9';
        if (number) {
            out += word;
            partOpen = false;
            capital = false;
        } else {
            // A leading word gets no dot because out is still empty.
            if (!partOpen && !out.empty()) out += '.';
            std::string w(word);
            // capital is set only after a word in the same part, so the first word of a name keeps
            // its case, and so does a word straight after a number.
            if (capital && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
            out += w;
            partOpen = true;
            capital = true;
        }
        i = end;
    }
    return out;
}

Measurement shownValue(std::string name, double value, std::string unit) {
    Measurement m;
    m.name = std::move(name);
    m.value = value;
    m.unit = std::move(unit);
    return m;
}

// The value has to be in place before setLimits runs, because that judges m.value at once.
Measurement judgedValue(std::string name, double value, std::string unit, std::optional<double> low,
                        std::optional<double> high, LimitSource source) {
    Measurement m = shownValue(std::move(name), value, std::move(unit));
    setLimits(m, low, high, source);
    return m;
}

void setLimits(Measurement& m, std::optional<double> low, std::optional<double> high,
               LimitSource source) {
    m.low = low;
    m.high = high;
    // With neither limit the source passed in is dropped too, so a measurement without limits
    // never claims to have got them from somewhere. This also wipes an earlier verdict when limits
    // are replaced.
    if (!low && !high) {
        m.comparison = Comparison::None;
        m.status = MeasurementStatus::None;
        m.limitSource = LimitSource::None;
        return;
    }
    m.limitSource = source;
    // Equal limits make an exact match: 5 and 5 give EQ, 5 and 6 give GELE, a high alone gives LE.
    if (low && high)
        m.comparison = *low == *high ? Comparison::EQ : Comparison::GELE;
    else
        m.comparison = low ? Comparison::GE : Comparison::LE;
    // Both ends are inclusive. A NaN value fails against a limit, since each comparison with it is
    // false.
    const bool inside = (!low || m.value >= *low) && (!high || m.value <= *high);
    m.status = inside ? MeasurementStatus::Passed : MeasurementStatus::Failed;
}

// These texts are also what comparisonNamed searches, so a changed text stops stored records that
// hold the old one from being read. None is written as "LOG".
const char* comparisonName(Comparison c) {
    switch (c) {
        case Comparison::EQ:
            return "EQ";
        case Comparison::GE:
            return "GE";
        case Comparison::LE:
            return "LE";
        case Comparison::GELE:
            return "GELE";
        case Comparison::None:
            break;
    }
    return "LOG";
}

const char* statusName(MeasurementStatus s) {
    switch (s) {
        case MeasurementStatus::Passed:
            return "passed";
        case MeasurementStatus::Failed:
            return "failed";
        case MeasurementStatus::None:
            break;
    }
    return "none";
}

const char* limitSourceName(LimitSource s) {
    switch (s) {
        case LimitSource::Part:
            return "part";
        case LimitSource::Plan:
            return "plan";
        case LimitSource::None:
            break;
    }
    return "none";
}

// Goes through the enumerators and compares their written names, so the texts stand in one place.
// A new enumerator must join this list as well, or its name is written but cannot be read back;
// the two lookups below work the same way.
std::optional<Comparison> comparisonNamed(std::string_view name) {
    for (Comparison c :
         {Comparison::None, Comparison::EQ, Comparison::GE, Comparison::LE, Comparison::GELE})
        if (name == comparisonName(c)) return c;
    return std::nullopt;
}

std::optional<MeasurementStatus> statusNamed(std::string_view name) {
    for (MeasurementStatus s :
         {MeasurementStatus::None, MeasurementStatus::Passed, MeasurementStatus::Failed})
        if (name == statusName(s)) return s;
    return std::nullopt;
}

std::optional<LimitSource> limitSourceNamed(std::string_view name) {
    for (LimitSource s : {LimitSource::None, LimitSource::Part, LimitSource::Plan})
        if (name == limitSourceName(s)) return s;
    return std::nullopt;
}

// std::to_chars ignores the locale, which keeps the point a point. Whole values skip the six-place
// form: 1234567 stays "1234567", while 1234567.5 becomes "1.23457e+06".
std::string measurementValueText(double value) {
    char text[64];
    if (isWhole(value)) {
        auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
        return std::string(text, end);
    }
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

namespace {

// Whole values are stored as JSON integers, so 5.0 is written as 5. JSON has no NaN or infinity,
// so those are written as 0.
platform::Json numberJson(double v) {
    if (isWhole(v)) return static_cast<int64_t>(v);
    // Six places keep a gain's fourth and the noise's second decimal with room to spare.
    return std::isfinite(v) ? std::round(v * 1e6) / 1e6 : 0.0;
}

}  // namespace

// Absent limits and an absent source leave their keys out instead of writing null;
// measurementFromJson takes a missing key as absent but refuses a null.
platform::Json measurementJson(const Measurement& m) {
    platform::Json json = platform::Json::object();
    json["name"] = m.name;
    json["value"] = numberJson(m.value);
    json["unit"] = m.unit;
    if (m.low) json["low"] = numberJson(*m.low);
    if (m.high) json["high"] = numberJson(*m.high);
    json["comparison"] = comparisonName(m.comparison);
    json["status"] = statusName(m.status);
    if (m.limitSource != LimitSource::None) json["limits"] = limitSourceName(m.limitSource);
    return json;
}

// Name and value are required, the rest falls back to defaults. m is reset once those two are
// accepted, and a later refusal leaves it partly filled, so use it only after true.
bool measurementFromJson(const platform::Json& json, Measurement& m) {
    if (!json.is_object()) return false;
    auto name = json.find("name");
    auto value = json.find("value");
    if (name == json.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
        value == json.end() || !value->is_number())
        return false;
    m = Measurement();
    m.name = name->get<std::string>();
    m.value = value->get<double>();
    if (auto it = json.find("unit"); it != json.end()) {
        if (!it->is_string()) return false;
        m.unit = it->get<std::string>();
    }
    // Pairs each key with the field it fills, so both limits get the same check: missing is fine,
    // a wrong type refuses the object.
    for (auto [key, target] : {std::pair{"low", &m.low}, std::pair{"high", &m.high}}) {
        auto it = json.find(key);
        if (it == json.end()) continue;
        if (!it->is_number()) return false;
        *target = it->get<double>();
    }
    // Keeps two cases apart: a missing key gives the fallback, a key that is not text gives
    // nullopt and so a refusal.
    auto textField = [&](const char* key, const char* fallback) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end()) return std::string(fallback);
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto comparison = textField("comparison", "LOG");
    auto status = textField("status", "none");
    auto source = textField("limits", "none");
    if (!comparison || !status || !source) return false;
    auto c = comparisonNamed(*comparison);
    auto s = statusNamed(*status);
    auto l = limitSourceNamed(*source);
    if (!c || !s || !l) return false;
    m.comparison = *c;
    m.status = *s;
    m.limitSource = *l;
    return true;
}

// Entries of the wrong shape are skipped one by one, so a damaged one does not cost the others
// their measurements. New measurements go behind what out already holds.
void appendDiagnosisMeasurements(const platform::Json& d, std::vector<Measurement>& out) {
    if (!d.is_object()) return;
    if (auto it = d.find("compares"); it != d.end() && it->is_array()) {
        for (const auto& c : *it) {
            if (!c.is_object() || !c.contains("area") || !c["area"].is_string()) continue;
            const std::string area = measurementArea(c["area"].get<std::string>());
            // Without a word size the area counts as bytes; from four bytes up the mismatches are
            // named and counted as words.
            const bool words = numberOf(c, "wordBytes").value_or(1) >= 4;
            const char* unit = words ? "words" : "bytes";
            const double mismatches = numberOf(c, "mismatches").value_or(0);
            // The only limit is a high of 0, so a single mismatch fails and the comparison reads
            // LE.
            out.push_back(judgedValue(area + (words ? ".differingWords" : ".differingBytes"),
                                      mismatches, unit, std::nullopt, 0.0));
            // Where and which bits only mean something once a word differed.
            if (mismatches <= 0) continue;
            // Left out when the diagnosis has no address, since a 0 would read as a difference at
            // the very start.
            if (auto first = numberOf(c, "firstAddress"))
                out.push_back(shownValue(area + ".firstDifferingOffset", *first, "bytes"));
            // The mask travels as a plain number; a double holds 32 bits exactly.
            out.push_back(shownValue(area + ".stuckAt0Bits", maskOf(c, "stuckAt0"), "mask"));
            out.push_back(shownValue(area + ".stuckAt1Bits", maskOf(c, "stuckAt1"), "mask"));
        }
    }
    if (auto it = d.find("converters"); it != d.end() && it->is_array()) {
        for (const auto& f : *it) {
            if (!f.is_object()) continue;
            // The number is part of the name, as in "A/D1.gain", which keeps the converters'
            // measurements apart.
            const std::string ad =
                "A/D" + std::to_string(static_cast<int>(numberOf(f, "converter").value_or(0)));
            if (auto points = f.find("checkPoints"); points != f.end() && points->is_array()) {
                for (const auto& p : *points) {
                    if (!p.is_object()) continue;
                    const int pixel = static_cast<int>(numberOf(p, "pixel").value_or(0));
                    std::optional<double> low = numberOf(p, "low"), high = numberOf(p, "high");
                    // Pixel 0 has only its zero limit: the sample is at most 3.
                    if (pixel == 0) low.reset();
                    // Each check point is judged again here from its stored sample and limits. If
                    // it has neither limit, it is only shown.
                    out.push_back(judgedValue(ad + ".pixel" + std::to_string(pixel),
                                              numberOf(p, "sample").value_or(0), "counts", low,
                                              high));
                }
            }
            // Gain, offset and noise carry no limits of their own, so they get a verdict only if
            // the plan names them.
            out.push_back(shownValue(ad + ".gain", numberOf(f, "gain").value_or(0), ""));
            out.push_back(shownValue(ad + ".offset", numberOf(f, "offsetLsb").value_or(0), "LSB"));
            out.push_back(shownValue(ad + ".noise", numberOf(f, "noiseRms").value_or(0), "LSB"));
        }
    }
    if (auto it = d.find("images"); it != d.end() && it->is_object()) {
        const platform::Json& f = *it;
        out.push_back(shownValue("images.received", numberOf(f, "received").value_or(0), "images"));
        out.push_back(
            shownValue("images.longestGap", numberOf(f, "longestGapMs").value_or(0), "ms"));
        // These two counts appear only if the diagnosis has them, so a count that was not taken is
        // not shown as 0.
        if (auto n = numberOf(f, "notNotifiedNoRequest"))
            out.push_back(shownValue("images.notNotifiedNoRequest", *n, "images"));
        if (auto n = numberOf(f, "notNotifiedHookBlocked"))
            out.push_back(shownValue("images.notNotifiedHookBlocked", *n, "images"));
    }
}

// Plan limits replace the old pair as a whole: a test's 10 to 20 with a plan's "..15" leaves only
// the high of 15. Names have to match exactly, and a plan limit that matches no measurement has no
// effect.
bool applyPlanLimits(std::vector<Measurement>& measurements, const PlanLimits& limits) {
    bool outside = false;
    if (limits.empty()) return false;
    for (Measurement& m : measurements) {
        for (const PlanLimit& l : limits) {
            if (l.name != m.name) continue;
            setLimits(m, l.low, l.high, LimitSource::Plan);
            outside = outside || m.failed();
        }
    }
    return outside;
}

// "0.97..1.03" splits at the first ".." into both limits, "..1.03" leaves low empty, and "5" sets
// both to 5, which setLimits turns into EQ.
std::optional<std::pair<std::optional<double>, std::optional<double>>> parseLimitRange(
    std::string_view text) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    // from_chars takes no leading plus, so that is removed first. It does accept "inf" and "nan",
    // which the finite check refuses, and the end check refuses trailing text such as "5x".
    auto number = [](std::string_view s) -> std::optional<double> {
        double v = 0;
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    text = trim(text);
    std::size_t dots = text.find("..");
    std::optional<double> low, high;
    if (dots == std::string_view::npos) {
        low = high = number(text);
        if (!low) return std::nullopt;
    } else {
        // Each side is trimmed again, so blanks around the dots are allowed: "1 .. 2" reads as
        // "1..2".
        std::string_view l = trim(text.substr(0, dots)), h = trim(text.substr(dots + 2));
        if (!l.empty() && !(low = number(l))) return std::nullopt;
        if (!h.empty() && !(high = number(h))) return std::nullopt;
        // A bare ".." limits nothing and is refused.
        if (!low && !high) return std::nullopt;
        if (low && high && *low > *high) return std::nullopt;
    }
    return std::pair{low, high};
}
