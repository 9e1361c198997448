#include "diagnosis/diagnosis.h"

#include <bit>
#include <cstdio>

#include "platform/json_writer.h"

namespace diagnosis {

namespace {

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

void bitArray(platform::JsonWriter& json, std::string_view key, uint32_t mask) {
    json.beginArray(key);
    for (uint32_t b : bits(mask)) json.value({}, b);
    json.endArray();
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

std::string hexWord(uint32_t value, uint32_t wordBytes) {
    return format(wordBytes >= 4 ? "%08X" : wordBytes == 2 ? "%04X" : "%02X", value);
}

}  // namespace

std::string bitList(uint32_t mask) {
    if (mask == 0) return "なし";
    std::string out;
    for (uint32_t b : bits(mask)) out += (out.empty() ? "" : ", ") + std::to_string(b);
    return out;
}

void writeDiagnosisJson(platform::JsonWriter& json, std::string_view key, const TestDiagnosis& d) {
    json.beginObject(key);
    if (!d.compares.empty()) {
        json.beginArray("compares");
        for (const auto& t : d.compares) {
            json.beginObject();
            json.value("area", t.area);
            json.value("wordBytes", t.wordBytes);
            json.value("compared", static_cast<int64_t>(t.comparedWords));
            json.value("mismatches", static_cast<int64_t>(t.mismatches));
            json.value("logged", static_cast<int64_t>(t.loggedMismatches));
            if (t.mismatches != 0) {
                json.value("firstAddress", t.firstAddress);
                json.value("lastAddress", t.lastAddress);
                json.value("firstExpected", t.firstExpected);
                json.value("firstRead", t.firstRead);
                bitArray(json, "wrongBits", t.wrongBits);
                bitArray(json, "stuckAt0", t.stuckAtZero());
                bitArray(json, "stuckAt1", t.stuckAtOne());
                if (t.constantRead()) json.value("constantRead", t.readAnd);
                uint32_t bit = 0, value = 0;
                AddressVerdict v = t.addressVerdict(d.compareAreaBytes, bit, value);
                json.beginObject("addressLine");
                json.value("verdict", verdictName(v));
                if (v != AddressVerdict::None) json.value("bit", bit);
                if (v == AddressVerdict::OnlyWhere) json.value("value", value);
                if (v == AddressVerdict::Alias && t.singleStuckBit())
                    json.value("sameAsStuckDataBit", true);
                json.endObject();
            }
            json.endObject();
        }
        json.endArray();
    }
    if (!d.converters.empty()) {
        json.beginArray("converters");
        for (const auto& c : d.converters) {
            json.beginObject();
            json.value("converter", int64_t{c.converter});
            json.value("state", converterStateName(c.state));
            if (c.state != ConverterState::Working) json.value("value", int64_t{c.stuckValue});
            json.value("gain", c.gain);
            json.value("offsetLsb", c.offsetLsb);
            json.value("maxDeviation", c.maxDeviation);
            json.value("maxDeviationPixel", int64_t{c.maxDeviationPixel});
            json.value("noiseRms", c.noiseRms);
            json.beginArray("checkPoints");
            for (const auto& p : c.points) {
                json.beginObject();
                json.value("pixel", int64_t{p.pixel});
                json.value("sample", int64_t{p.sample});
                json.value("low", int64_t{p.low});
                json.value("high", int64_t{p.high});
                json.value("margin", int64_t{p.margin});
                json.endObject();
            }
            json.endArray();
            json.endObject();
        }
        json.endArray();
    }
    if (d.images) {
        const ImageFlow& f = *d.images;
        json.beginObject("images");
        json.value("expected", static_cast<int64_t>(f.expected));
        json.value("received", static_cast<int64_t>(f.received));
        json.value("longestGapMs", f.longestGapMs);
        if (f.counters && f.counters->read) {
            json.value("notNotifiedNoRequest", f.counters->notRequested);
            json.value("notNotifiedHookBlocked", f.counters->hookBlocked);
        }
        json.endObject();
    }
    json.endObject();
}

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
        if (t.stuckAtZero()) bitsLine += "  0固着 " + bitList(t.stuckAtZero());
        if (t.stuckAtOne()) bitsLine += "  1固着 " + bitList(t.stuckAtOne());
        lines.push_back(bitsLine);
        if (t.constantRead())
            lines.push_back("  全" + std::string(unit) + "が " + hexWord(t.readAnd, t.wordBytes) +
                            "H を読む (応答なし)");
        uint32_t bit = 0, value = 0;
        switch (t.addressVerdict(d.compareAreaBytes, bit, value)) {
            case AddressVerdict::Alias:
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
        for (const auto& p : c.points)
            margins += format(" %d:%+d", p.pixel, p.margin) + (p.margin < 0 ? "(外)" : "");
        lines.push_back(margins);
    }
    if (d.images) {
        const ImageFlow& f = *d.images;
        std::string line = format("画像: 受信 %llu", static_cast<unsigned long long>(f.received));
        if (f.expected != 0)
            line += format(" / 予定 %llu", static_cast<unsigned long long>(f.expected));
        line += format("  最大通知間隔 %.1f ms", f.longestGapMs);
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
