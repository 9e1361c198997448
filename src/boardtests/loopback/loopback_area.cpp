/*
 * Loads the two loopback parameter blocks from a parameter file, reports them as JSON and hands
 * out the area's dialogs. Loading never writes the blocks directly: each file value is entered
 * into its dialog control and 設定 is clicked, so the dialog's own checks and derived values apply.
 * The key tables tie a section and key to a control id; storeThroughDialog first checks a table's
 * values, then enters them. The compare block goes before the stream block, and the first error
 * ends the load.
 */
#include "boardtests/loopback/loopback_area.h"

#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"
#include "ui/headless_backend.h"

namespace {

constexpr int kSettings = 1035;  // 設定 of both dialogs

// Decides how a value is entered: Decimal and Hex are typed in the base the dialog reads that edit
// with, Combo selects an index, Check compares with the present state first.
enum class Kind { Decimal, Hex, Combo, Check };

// Ties one file key to one control. The limit is tested for Combo and Check only, so the 0 in the
// edit rows is not a bound.
struct ParamKey {
    const char* section;
    const char* key;
    int id;
    Kind kind;
    uint32_t limit;  // combo boxes: the last index
};

// The ids must match loopCompareTemplate and hold for that dialog alone: 1119 is the L-D DMA size
// here but the start bank in kStreamKeys.
constexpr ParamKey kCompareKeys[] = {
    {"LoopCompareParams", "startBank", 1102, Kind::Combo, 6},
    {"LoopCompareParams", "allBanks", 1063, Kind::Check, 1},
    {"LoopCompareParams", "bitUnit", 1051, Kind::Combo, 2},
    {"LoopCompareParams", "linesMac", 1116, Kind::Decimal, 0},
    {"LoopCompareParams", "pixelsMac", 1115, Kind::Decimal, 0},
    {"LoopCompareParams", "linesDsp", 1117, Kind::Decimal, 0},
    {"LoopCompareParams", "pixelsDsp", 1111, Kind::Decimal, 0},
    {"LoopCompareParams", "hdDmaSize", 1118, Kind::Hex, 0},
    {"LoopCompareParams", "ldDmaSize", 1119, Kind::Hex, 0},
    {"LoopCompareParams", "ldDmaOffset", 1029, Kind::Hex, 0},
    {"LoopCompareParams", "bankLoop", 1112, Kind::Decimal, 0},
    {"LoopCompareParams", "bankRing", 1113, Kind::Decimal, 0},
    {"LoopCompareParams", "ringDepth", 1114, Kind::Decimal, 0},
    {"LoopCompareParams", "waitCount", 1109, Kind::Decimal, 0},
};

// totalImages and endBank have no key because the stream dialog derives them when it stores. The
// MainTestDialog rows are values the area keeps beside the block, edited in the same dialog.
constexpr ParamKey kStreamKeys[] = {
    {"LoopStreamParams", "bitUnit", 1051, Kind::Combo, 2},
    {"LoopStreamParams", "linesMac", 1116, Kind::Decimal, 0},
    {"LoopStreamParams", "pixelsMac", 1115, Kind::Decimal, 0},
    {"LoopStreamParams", "linesDsp", 1117, Kind::Decimal, 0},
    {"LoopStreamParams", "pixelsDsp", 1111, Kind::Decimal, 0},
    {"LoopStreamParams", "hdDmaSize", 1118, Kind::Hex, 0},
    {"LoopStreamParams", "bankLoop", 1112, Kind::Decimal, 0},
    {"LoopStreamParams", "bankRing", 1113, Kind::Decimal, 0},
    {"LoopStreamParams", "ringDepth", 1114, Kind::Decimal, 0},
    {"LoopStreamParams", "startBank", 1119, Kind::Decimal, 0},
    {"MainTestDialog", "streamLdDmaSize", 1031, Kind::Hex, 0},
    {"MainTestDialog", "streamLdDmaOffset", 1029, Kind::Hex, 0},
    {"MainTestDialog", "clkoutWait", 1109, Kind::Decimal, 0},
};

// Stores the keys found in the file through the dialog, as an operator typing them and
// pressing 設定 would. False with the problem or the dialog's message.
template <std::size_t N>
bool storeThroughDialog(ui::Dialog& dialog, ui::Dialog& parent, platform::IniFile& file,
                        const ParamKey (&keys)[N], std::string& error) {
    // The key points into one of the constant tables, which outlive the call. The line is kept so
    // that a refusal after the click can still name its place in the file.
    struct Found {
        const ParamKey* key;
        uint32_t value;
        int line;
    };
    std::vector<Found> found;
    for (const auto& k : keys) {
        platform::IniEntry* e = file.take(k.section, k.key);
        if (!e) continue;
        auto value = platform::parseStrictUint(e->value);
        if (!value) {
            error =
                file.fileName() + ":" + std::to_string(e->line) + ": " + k.key + " takes a number";
            return false;
        }
        // Nothing has been entered in the dialog yet, so a bad value found in this loop leaves
        // both the dialog and the parameter block as they were.
        if ((k.kind == Kind::Combo || k.kind == Kind::Check) && *value > k.limit) {
            error = file.fileName() + ":" + std::to_string(e->line) + ": " + k.key +
                    " takes 0 to " + std::to_string(k.limit);
            return false;
        }
        found.push_back({&k, *value, e->line});
    }
    // A file without any of these keys is no error, and the dialog is neither opened nor clicked.
    if (found.empty()) return true;

    // A dialog that is already open is used as it stands and stays open; one opened here is
    // destroyed again below.
    bool opened = !dialog.isOpen();
    if (opened) dialog.create(&parent);
    for (const auto& f : found) {
        switch (f.key->kind) {
            case Kind::Decimal:
                dialog.userType(f.key->id, platform::formatDecimal(f.value));
                break;
            case Kind::Hex:
                // The stream and compare dialogs read these edits in base 16, so a value of 40000
                // has to be typed as its hexadecimal digits, 9C40.
                dialog.userType(f.key->id, platform::formatHex(f.value));
                break;
            case Kind::Combo:
                dialog.userSelect(f.key->id, static_cast<int>(f.value));
                break;
            case Kind::Check:
                // A click toggles the box, so it is made only when the present state differs from
                // the wanted one.
                if (dialog.isChecked(f.key->id) != (f.value == 1)) dialog.userClick(f.key->id);
                break;
        }
    }
    auto* headless = dynamic_cast<ui::HeadlessBackend*>(&ui::backend());
    // Counted before the click, so that a message from an earlier action is not taken for a
    // refusal of these values.
    std::size_t boxesBefore = headless ? headless->boxes().size() : 0;
    dialog.userClick(kSettings);
    bool refused = false;
    if (headless) {
        auto boxes = headless->boxes();
        if (boxes.size() > boxesBefore) {
            // Name the line of the value the message is about when the file holds it.
            const int refusedId = boxes.back().text == "サイズエラーです。" ? 1031 : 1029;
            // When the refused value was not in the file but already stood in the dialog, the
            // first key found gives the line.
            int line = found.front().line;
            for (const auto& f : found)
                if (f.key->id == refusedId && std::string_view(f.key->section) == "MainTestDialog")
                    line = f.line;
            error = file.fileName() + ":" + std::to_string(line) + ": " + boxes.back().text;
            refused = true;
        }
    }
    if (opened) dialog.destroy();
    return !refused;
}

}  // namespace

// Entries 3 and 4 are the data compare and the image display test; any other index gives null.
ui::Dialog* LoopbackArea::parameterDialog(int catalogueIndex) {
    if (catalogueIndex == 3) return &loopCompareParamDialog_;
    if (catalogueIndex == 4) return &loopStreamParamDialog_;
    return nullptr;
}

ui::Dialog* LoopbackArea::viewer(int viewer) { return viewer == 2 ? &loopImageDialog_ : nullptr; }

bool LoopbackArea::loopImageWindowOpen() const { return loopImageDialog_.windowOpen(); }

// The && stops at the first failure: after an error in the compare keys the stream keys are not
// taken from the file, while an error in the stream keys comes after the compare block was stored.
bool LoopbackArea::loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error) {
    return storeThroughDialog(loopCompareParamDialog_, parent, file, kCompareKeys, error) &&
           storeThroughDialog(loopStreamParamDialog_, parent, file, kStreamKeys, error);
}

void LoopbackArea::reportParams(platform::Json& json) const {
    const LoopCompareParams& c = loopCompareParams_;
    {
        platform::Json& block = json["LoopCompareParams"];
        block["startBank"] = c.startBank;
        block["allBanks"] = c.allBanks;
        block["bitUnit"] = c.bitUnit;
        block["linesMac"] = c.linesMac;
        block["pixelsMac"] = c.pixelsMac;
        block["linesDsp"] = c.linesDsp;
        block["pixelsDsp"] = c.pixelsDsp;
        block["hdDmaSize"] = c.hdDmaSize;
        block["ldDmaSize"] = c.ldDmaSize;
        block["ldDmaOffset"] = c.ldDmaOffset;
        block["bankLoop"] = c.bankLoop;
        block["bankRing"] = c.bankRing;
        block["ringDepth"] = c.ringDepth;
        block["waitCount"] = c.waitCount;
    }
    const LoopStreamParams& p = loopStreamParams_;
    {
        platform::Json& block = json["LoopStreamParams"];
        block["bitUnit"] = p.bitUnit;
        block["linesMac"] = p.linesMac;
        block["pixelsMac"] = p.pixelsMac;
        block["linesDsp"] = p.linesDsp;
        block["pixelsDsp"] = p.pixelsDsp;
        block["hdDmaSize"] = p.hdDmaSize;
        block["bankLoop"] = p.bankLoop;
        block["bankRing"] = p.bankRing;
        block["ringDepth"] = p.ringDepth;
        // Derived by the stream dialog at 設定, as is endBank, so both are reported although the
        // parameter file has no key for them.
        block["totalImages"] = p.totalImages;
        block["startBank"] = p.startBank;
        block["endBank"] = p.endBank;
        // The area's values that the same dialog edits.
        block["streamLdDmaSize"] = streamLdDmaSize_;
        block["streamLdDmaOffset"] = streamLdDmaOffset_;
        block["clkoutWait"] = clkoutWait_;
    }
}
