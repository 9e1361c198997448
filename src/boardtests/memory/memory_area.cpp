/*
 * Gives access to the memory tests' dialogs, loads their parameters from an ini file and reports
 * them as JSON. Loading does not write most values directly: DialogDriver opens the real dialog,
 * enters the file's values and presses its settings button, so a file meets the same checks as an
 * operator. While the driver lives, a headless backend stands in for the normal one, and a message
 * box raised by that press becomes the load's error text. Values that a dialog cannot refuse by
 * itself, such as an unknown mode, are checked before it opens.
 */
#include "boardtests/memory/memory_area.h"

#include <functional>

#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "ui/headless_backend.h"

// Null means that the test has no parameter dialog. The dialogs stay the property of the area, so
// a caller must not delete one.
ui::Dialog* MemoryArea::parameterDialog(int catalogueIndex) {
    switch (catalogueIndex) {
        case 0:
            return &dspDownloadParamDialog_;
        case 1:
            return &targetMemoryParamDialog_;
        case 2:
            return &hdDmaParamDialog_;
        case 16:
            return &registerAccessParamDialog_;
        default:
            return nullptr;
    }
}

// Viewer 1 is the read result window; any other number gives null.
ui::Dialog* MemoryArea::viewer(int viewer) { return viewer == 1 ? &readResultDialog_ : nullptr; }

namespace {

// Drives a parameter dialog as an operator would, on a private headless backend so the
// refusal box is caught here rather than shown.
class DialogDriver {
  public:
    // previous_ takes the current backend before the body replaces it, and boxes_ is already
    // constructed by then. The swap lasts as long as the driver, so drivers must end in the
    // reverse order of their creation.
    explicit DialogDriver(platform::IniFile& file) : file_(file), previous_(ui::backend()) {
        ui::setBackend(&boxes_);
    }
    // Runs before boxes_ is destroyed, so the UI is never left pointing at a dead backend.
    ~DialogDriver() { ui::setBackend(&previous_); }

    // A number of the file: decimal or 0x-hex. False (with error set) for anything else.
    bool number(const char* section, const char* key, std::optional<uint32_t>& out) {
        platform::IniEntry* e = file_.take(section, key);
        // A missing key is no error: out stays empty, which lets the loaders tell "not given" from
        // a given 0.
        if (!e) return true;
        out = platform::parseStrictUint(e->value);
        if (!out) {
            // Gives a line such as "test.ini:12: [HdDmaParams] bankSet must be a decimal or
            // 0x-hexadecimal number".
            error = where(e->line) + "[" + section + "] " + key +
                    " must be a decimal or 0x-hexadecimal number";
            return false;
        }
        return true;
    }
    // Any text is accepted, so the result is true either way, and callers look at out to see
    // whether the key was there.
    bool text(const char* section, const char* key, std::optional<std::string>& out) {
        if (platform::IniEntry* e = file_.take(section, key)) out = e->value;
        return true;
    }
    bool invalid(const char* section, const char* key, const std::string& problem) {
        platform::IniEntry* e = file_.take(section, key);
        error =
            where(e ? e->line : sectionLine(section)) + "[" + section + "] " + key + " " + problem;
        return false;
    }
    // "FILE:LINE: " of a key already read, else of its section.
    std::string at(const char* section, const char* key) const {
        for (const auto& e : file_.entries())
            if (platform::equalsIgnoreCase(e.section, section) &&
                platform::equalsIgnoreCase(e.key, key))
                return where(e.line);
        return where(sectionLine(section));
    }
    // Opens the dialog, lets `fill` type into it, presses 設定 and closes it again.
    bool apply(ui::Dialog& parent, ui::Dialog& dialog, const char* section,
               const std::function<void(ui::Dialog&)>& fill, int settings = 1035) {
        // create fails when the dialog is already open; the values are then refused rather than
        // typed into a window in use.
        if (!dialog.create(&parent)) {
            error = where(sectionLine(section)) + "[" + section + "]: the parameter dialog is open";
            return false;
        }
        fill(dialog);
        // Counted after fill, so only boxes raised by the settings press are taken as a refusal.
        const std::size_t before = boxes_.boxes().size();
        // The default id 1035 is the settings button (hddma::Settings in the H-D DMA dialog). 0 is
        // for a dialog without one, where closing does the storing.
        if (settings != 0) dialog.userClick(settings);
        // The list is copied before destroy, so a box raised while closing does not count. The
        // dialog is closed before the verdict, on success and refusal alike.
        auto shown = boxes_.boxes();
        dialog.destroy();
        if (shown.size() > before) {
            // For example, fillByte = 0x100 in [HdDmaParams] passes number(), is refused by
            // HdDmaParamDialog::store, and that box's text and caption end up here behind the
            // section's line.
            error = where(sectionLine(section)) + "[" + section +
                    "] refused: " + shown.back().text + " (" + shown.back().caption + ")";
            return false;
        }
        return true;
    }
    std::string error;

  private:
    std::string where(int line) const {
        return file_.fileName() + ":" + std::to_string(line) + ": ";
    }
    int sectionLine(const char* section) const {
        for (const auto& s : file_.sections())
            if (platform::equalsIgnoreCase(s.name, section)) return s.line;
        return 0;
    }
    platform::IniFile& file_;
    ui::Backend& previous_;
    ui::HeadlessBackend boxes_;
};

// A section that is there but empty still counts: its dialog is opened and its stored values go
// through the settings press again.
bool present(platform::IniFile& file, const char* section) {
    for (const auto& s : file.sections())
        if (platform::equalsIgnoreCase(s.name, section)) return true;
    return false;
}

// Each section of the memory tests' parameters goes through its own dialog; a failure leaves
// its message in driver.error.
bool loadDspFilePath(DialogDriver& driver, ui::Dialog& parent, MemoryArea& area) {
    std::optional<std::string> dspPath;
    driver.text("MainTestDialog", "dspFilePath", dspPath);
    // Without the key the stored path stays as it is and the dialog is not opened.
    if (!dspPath) return true;
    // Closing the dialog is what stores its path.
    if (!driver.apply(
            parent, area.dspDownloadParamDialog(), "MainTestDialog",
            [&](ui::Dialog& d) { d.userType(dspdownload::Path, *dspPath); }, 0))
        return false;
    area.setDspFilePath(*dspPath);
    return true;
}

bool loadTargetMemoryParams(DialogDriver& driver, ui::Dialog& parent, platform::IniFile& file,
                            MemoryArea& area) {
    if (!present(file, "TargetMemoryParams")) return true;
    const char* sec = "TargetMemoryParams";
    std::optional<uint32_t> bankSet, offset, size, fillByte, mode, logLimit;
    // The first bad number ends the load of this section, before its dialog is opened, so none of
    // its values has been stored by then.
    if (!driver.number(sec, "bankSet", bankSet) || !driver.number(sec, "offset", offset) ||
        !driver.number(sec, "size", size) || !driver.number(sec, "fillByte", fillByte) ||
        !driver.number(sec, "mode", mode) || !driver.number(sec, "mismatchLogLimit", logLimit))
        return false;
    // Checked here because the mode is entered as a click on one of three buttons: the choice
    // below would turn a 7 into Compare without a word.
    if (mode && (*mode < 1 || *mode > 3)) {
        driver.error = driver.at(sec, "mode") +
                       "[TargetMemoryParams] mode must be 1 (Write), 2 (Read) or 3 (Compare)";
        return false;
    }
    // Only bits 0 to 3 have a box. Without this check 0x12 would quietly become bank 1 alone.
    if (bankSet && *bankSet > 0xF) {
        driver.error =
            driver.at(sec, "bankSet") + "[TargetMemoryParams] bankSet must be within 0x0-0xF";
        return false;
    }
    bool ok = driver.apply(parent, area.targetMemoryParamDialog(), sec, [&](ui::Dialog& d) {
        using namespace targetmem;
        // The mode comes before the bank ticks, so whatever its click does to the boxes, the
        // file's bankSet is applied afterwards.
        if (mode) d.userClick(*mode == 1 ? ModeWrite : *mode == 2 ? ModeRead : ModeCompare);
        // Ticked directly: the dialog's own click rule would drop banks outside Compare,
        // and the file should meet 設定's check instead.
        if (bankSet)
            for (int bank = 0; bank < 4; ++bank) d.checkItem(Bank0 + bank, (*bankSet >> bank) & 1u);
        if (offset) d.userType(Offset, platform::formatHex(*offset));
        if (size) d.userType(Size, platform::formatHex(*size));
        if (fillByte) d.userType(WriteData, platform::formatHex(*fillByte));
    });
    if (!ok) return false;
    // No control of the dialog holds it: stored as given (0 writes every line).
    if (logLimit) area.targetMemoryParams().mismatchLogLimit = *logLimit;
    return true;
}

bool loadHdDmaParams(DialogDriver& driver, ui::Dialog& parent, platform::IniFile& file,
                     MemoryArea& area) {
    if (!present(file, "HdDmaParams")) return true;
    const char* sec = "HdDmaParams";
    std::optional<uint32_t> bankSet, transferSize, fillByte, dataSource;
    std::optional<std::string> dataFilePath;
    if (!driver.number(sec, "bankSet", bankSet) ||
        !driver.number(sec, "transferSize", transferSize) ||
        !driver.number(sec, "fillByte", fillByte) || !driver.number(sec, "dataSource", dataSource))
        return false;
    driver.text(sec, "dataFilePath", dataFilePath);
    // Seven banks have boxes; a higher bit such as 0x80 would otherwise be lost in the loop below.
    if (bankSet && *bankSet > 0x7F) {
        driver.error = driver.at(sec, "bankSet") + "[HdDmaParams] bankSet must be within 0x0-0x7F";
        return false;
    }
    // Anything but 1 would be clicked as the file source below, so a 2 has to be stopped here.
    if (dataSource && *dataSource > 1) {
        driver.error = driver.at(sec, "dataSource") +
                       "[HdDmaParams] dataSource must be 1 (fixed data) or 0 (data file)";
        return false;
    }
    // The file edit opens empty; a stored path is offered again unless the file names one.
    std::string path = dataFilePath ? *dataFilePath : area.hdDmaParams().dataFilePath;
    return driver.apply(parent, area.hdDmaParamDialog(), sec, [&](ui::Dialog& d) {
        using namespace hddma;
        if (bankSet)
            for (int bank = 0; bank < 7; ++bank) d.checkItem(Bank0 + bank, (*bankSet >> bank) & 1u);
        // The edit is read as hexadecimal, so the number is converted: 4096 in the file is typed
        // as 1000. Keys not given keep what onInitDialog put into the controls, which is the
        // stored value.
        if (transferSize) d.userType(TransferSize, platform::formatHex(*transferSize));
        if (fillByte) d.userType(FillByte, platform::formatHex(*fillByte));
        if (dataSource) d.userClick(*dataSource == 1 ? FixedData : FromFile);
        // Typed for either source, since store ignores it with fixed data. With the file source an
        // empty path is refused by the dialog.
        d.userType(FilePath, path);
    });
}

bool loadRegisterAccessParams(DialogDriver& driver, ui::Dialog& parent, platform::IniFile& file,
                              MemoryArea& area) {
    if (!present(file, "RegisterAccessParams")) return true;
    const char* sec = "RegisterAccessParams";
    std::optional<uint32_t> mode, offset, data;
    if (!driver.number(sec, "mode", mode) || !driver.number(sec, "offset", offset) ||
        !driver.number(sec, "data", data))
        return false;
    // The click below treats anything but 1 as Read, so other values are stopped first.
    if (mode && *mode != 1 && *mode != 2) {
        driver.error =
            driver.at(sec, "mode") + "[RegisterAccessParams] mode must be 1 (Write) or 2 (Read)";
        return false;
    }
    // The Data edit opens empty; a value not given in the file keeps the stored one.
    const uint32_t value = data ? *data : area.registerAccessParams().data;
    return driver.apply(parent, area.registerAccessParamDialog(), sec, [&](ui::Dialog& d) {
        using namespace regaccess;
        if (mode) d.userClick(*mode == 1 ? ModeWrite : ModeRead);
        if (offset) d.userType(Offset, platform::formatHex(*offset));
        d.userType(Data, platform::formatHex(value));
    });
}

}  // namespace

// The sections load in a fixed order and the first failure stops the rest; sections accepted
// before it keep their new values. error is written on failure only. The driver is local, so the
// normal backend is back when this returns.
bool MemoryArea::loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error) {
    DialogDriver driver(file);
    bool ok = loadDspFilePath(driver, parent, *this) &&
              loadTargetMemoryParams(driver, parent, file, *this) &&
              loadHdDmaParams(driver, parent, file, *this) &&
              loadRegisterAccessParams(driver, parent, file, *this);
    if (!ok) error = driver.error;
    return ok;
}

// The blocks and their keys carry the names that loadParams reads; dspFilePath stands at the top
// level here, while the file has it under [MainTestDialog].
void MemoryArea::reportParams(platform::Json& json) const {
    json["dspFilePath"] = dspFilePath_;
    {
        platform::Json& block = json["TargetMemoryParams"];
        block["bankSet"] = targetMemoryParams_.bankSet;
        block["offset"] = targetMemoryParams_.offset;
        block["size"] = targetMemoryParams_.size;
        // uint8_t is a character type, so it is widened to be reported as a number.
        block["fillByte"] = uint32_t{targetMemoryParams_.fillByte};
        block["mode"] = targetMemoryParams_.mode;
        block["mismatchLogLimit"] = targetMemoryParams_.mismatchLogLimit;
    }
    {
        // Each block's reference ends with its scope, so none is used after a further key has been
        // added to json.
        platform::Json& block = json["HdDmaParams"];
        block["bankSet"] = hdDmaParams_.bankSet;
        block["transferSize"] = hdDmaParams_.transferSize;
        block["fillByte"] = uint32_t{hdDmaParams_.fillByte};
        block["dataSource"] = hdDmaParams_.dataSource;
        block["dataFilePath"] = hdDmaParams_.dataFilePath;
    }
    {
        platform::Json& block = json["RegisterAccessParams"];
        block["mode"] = registerAccessParams_.mode;
        block["offset"] = registerAccessParams_.offset;
        block["data"] = registerAccessParams_.data;
    }
}
