/*
 * Turns a test's diagnosis into two forms, a JSON object and Japanese text lines. Both walk the
 * same sections, compares, converters and images, and both ask the tally's own methods for stuck
 * bits and address verdicts, so the two forms agree. Neither changes the diagnosis.
 * compareAreaBytes has to hold the size of the compared area, since the address verdict depends on
 * it.
 */
#include "diagnosis/diagnosis.h"

#include <bit>
#include <cstdio>

#include "platform/json.h"

namespace diagnosis {

namespace {

// The arguments pass through C varargs, so strings go in as c_str() and 64-bit counts are cast to
// unsigned long long to match %llu. Text beyond 255 bytes is cut.
std::string format(const char* pattern, auto... args) {
    char line[256];
    std::snprintf(line, sizeof line, pattern, args...);
    return line;
}

std::vector<uint32_t> bits(uint32_t mask) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < 32; ++b)
        if (mask & (1u << b)) out.push_back(b);
    return out;
}

const char* verdictName(AddressVerdict v) {
    switch (v) {
        case AddressVerdict::Alias:
            return "alias";
        case AddressVerdict::OnlyWhere:
            return "onlyWhere";
        case AddressVerdict::None:
            break;
    }
    return "none";
}

// The widths are minimums, not masks, so the value must already fit the word: 10 prints as 0A for
// bytes and 0000000A for four-byte words.
std::string hexWord(uint32_t value, uint32_t wordBytes) {
    return format(wordBytes >= 4 ? "%08X" : wordBytes == 2 ? "%04X" : "%02X", value);
}

}  // namespace

// Bits come out in ascending order: 0x05 gives "0, 2".
std::string bitList(uint32_t mask) {
    if (mask == 0) return "なし";
    std::string out;
    for (uint32_t b : bits(mask)) out += (out.empty() ? "" : ", ") + std::to_string(b);
    return out;
}

// A section without data leaves its key out, so a reader can tell it from one that holds results.
platform::Json diagnosisJson(const TestDiagnosis& d) {
    platform::Json json = platform::Json::object();
    if (!d.compares.empty()) {
        platform::Json& compares = json["compares"] = platform::Json::array();
        for (const auto& t : d.compares) {
            platform::Json c;
            c["area"] = t.area;
            c["wordBytes"] = t.wordBytes;
            c["compared"] = t.comparedWords;
            c["mismatches"] = t.mismatches;
            c["logged"] = t.loggedMismatches;
            // Until a mismatch is added, the addresses and masks hold only their starting values,
            // so a clean area writes just its counts.
            if (t.mismatches != 0) {
                c["firstAddress"] = t.firstAddress;
                c["lastAddress"] = t.lastAddress;
                c["firstExpected"] = t.firstExpected;
                c["firstRead"] = t.firstRead;
                c["wrongBits"] = bits(t.wrongBits);
                c["stuckAt0"] = bits(t.stuckAtZero());
                c["stuckAt1"] = bits(t.stuckAtOne());
                // constantRead() requires readAnd and readOr to be equal, so readAnd is the one
                // value read at all the mismatches.
                if (t.constantRead()) c["constantRead"] = t.readAnd;
                uint32_t bit = 0, value = 0;
                AddressVerdict v = t.addressVerdict(d.compareAreaBytes, bit, value);
                platform::Json& line = c["addressLine"];
                line["verdict"] = verdictName(v);
                if (v != AddressVerdict::None) line["bit"] = bit;
                // An alias also sets value, but only to 0 as a filler, so the key is kept for the
                // verdict where it means the level of the address bit.
                if (v == AddressVerdict::OnlyWhere) line["value"] = value;
                if (v == AddressVerdict::Alias && t.singleStuckBit())
                    line["sameAsStuckDataBit"] = true;
            }
            compares.push_back(std::move(c));
        }
    }
    if (!d.converters.empty()) {
        platform::Json& converters = json["converters"] = platform::Json::array();
        for (const auto& c : d.converters) {
            platform::Json f;
            f["converter"] = c.converter;
            f["state"] = converterStateName(c.state);
            // A working converter's stuckValue is just the default 0 and would pass for a reading.
            if (c.state != ConverterState::Working) f["value"] = c.stuckValue;
            // The fit is written for every state; a dead converter leaves no sample to fit, so its
            // gain, offset and noise are 0.
            f["gain"] = platform::jsonMilli(c.gain);
            f["offsetLsb"] = platform::jsonMilli(c.offsetLsb);
            f["maxDeviation"] = platform::jsonMilli(c.maxDeviation);
            f["maxDeviationPixel"] = c.maxDeviationPixel;
            f["noiseRms"] = platform::jsonMilli(c.noiseRms);
            platform::Json& points = f["checkPoints"] = platform::Json::array();
            for (const auto& p : c.points)
                points.push_back({{"pixel", p.pixel},
                                  {"sample", p.sample},
                                  {"low", p.low},
                                  {"high", p.high},
                                  {"margin", p.margin}});
            converters.push_back(std::move(f));
        }
    }
    if (d.images) {
        const ImageFlow& f = *d.images;
        platform::Json& images = json["images"];
        images["expected"] = f.expected;
        images["received"] = f.received;
        images["longestGapMs"] = platform::jsonMilli(f.longestGapMs);
        // Missing keys mean that the counters were not read, which differs from a count of 0.
        if (f.counters && f.counters->read) {
            images["notNotifiedNoRequest"] = f.counters->notRequested;
            images["notNotifiedHookBlocked"] = f.counters->hookBlocked;
        }
    }
    return json;
}

// A clean tally gives one line. One with mismatches gives two to four: the summary, the wrong
// bits, then the constant read and the address line where they apply.
std::vector<std::string> describeDiagnosis(const TestDiagnosis& d) {
    std::vector<std::string> lines;
    for (const auto& t : d.compares) {
        const char* unit = t.wordBytes >= 4 ? "ワード" : "バイト";
        if (t.mismatches == 0) {
            lines.push_back(format("%s: 不一致なし (%llu %s)", t.area.c_str(),
                                   static_cast<unsigned long long>(t.comparedWords), unit));
            continue;
        }
        lines.push_back(format("%s: 不一致 %llu %s  先頭 %08XH  最終 %08XH", t.area.c_str(),
                               static_cast<unsigned long long>(t.mismatches), unit, t.firstAddress,
                               t.lastAddress));
        std::string bitsLine = "  誤りビット " + bitList(t.wrongBits);
        // Each suffix appears only for a nonzero mask, as bitList would otherwise print なし. A bit
        // that failed in both directions is listed as wrong but not as stuck.
        if (t.stuckAtZero()) bitsLine += "  0固着 " + bitList(t.stuckAtZero());
        if (t.stuckAtOne()) bitsLine += "  1固着 " + bitList(t.stuckAtOne());
        lines.push_back(bitsLine);
        if (t.constantRead())
            lines.push_back("  全" + std::string(unit) + "が " + hexWord(t.readAnd, t.wordBytes) +
                            "H を読む (応答なし)");
        uint32_t bit = 0, value = 0;
        switch (t.addressVerdict(d.compareAreaBytes, bit, value)) {
            case AddressVerdict::Alias:
                // A single stuck data bit already explains the data, so the alias is added in
                // brackets as a second possible cause.
                if (t.singleStuckBit())
                    lines.push_back(
                        format("  (アドレスビット %u の縮退/短絡でも同じデータになる)", bit));
                else
                    lines.push_back(
                        format("  アドレスビット %u: 読出し値はこのビットを反転したアドレス"
                               "のデータ (縮退/短絡)",
                               bit));
                break;
            case AddressVerdict::OnlyWhere:
                lines.push_back(
                    format("  アドレスビット %u: 不一致はこのビットが %u の所だけ", bit, value));
                break;
            case AddressVerdict::None:
                break;
        }
    }
    for (const auto& c : d.converters) {
        // Here the state and the value read replace the fitted line's figures; the check point
        // margins below are listed in either case.
        if (c.state != ConverterState::Working) {
            const char* what = c.state == ConverterState::Dead        ? "無応答 (dead)"
                               : c.state == ConverterState::Saturated ? "飽和 (saturated)"
                                                                      : "固着 (stuck)";
            lines.push_back(format("A/D%d: %s 値 %d", c.converter, what, c.stuckValue));
        } else {
            lines.push_back(format(
                "A/D%d: ゲイン %.4f  オフセット %+.2f LSB  最大偏差 %+.1f (Pixel %d)"
                "  ノイズ %.2f LSB rms",
                c.converter, c.gain, c.offsetLsb, c.maxDeviation, c.maxDeviationPixel, c.noiseRms));
        }
        std::string margins = "  余裕";
        // A sample of 46 against a band of 36 to 44 at pixel 128 prints as 128:-2(外), and a sample
        // of 43 as 128:+1.
        for (const auto& p : c.points)
            margins += format(" %d:%+d", p.pixel, p.margin) + (p.margin < 0 ? "(外)" : "");
        lines.push_back(margins);
    }
    if (d.images) {
        const ImageFlow& f = *d.images;
        std::string line = format("画像: 受信 %llu", static_cast<unsigned long long>(f.received));
        // An expected count of 0 is taken as no planned number and left out.
        if (f.expected != 0)
            line += format(" / 予定 %llu", static_cast<unsigned long long>(f.expected));
        line += format("  最大通知間隔 %.1f ms", f.longestGapMs);
        // Unread counters are reported as such, so that they are not mistaken for zero lost
        // notifications.
        if (f.counters && f.counters->read)
            line += format("  未通知 (要求なし %u, Hookブロック %u)", f.counters->notRequested,
                           f.counters->hookBlocked);
        else
            line += "  未通知数 未読出し (スキャンエラー情報表示なし)";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace diagnosis
