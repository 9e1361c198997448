// The shared 設定 rules of the output dialogs, and the session members of the signal
// checks: dialog lookup, headless parameter files and the report.
#include <optional>

#include "boardtests/signals/signal_checks_area.h"
#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"

// ---- OutputPairParamDialog ----

OutputPairParamDialog::OutputPairParamDialog(ui::DialogTemplate dialogTemplate, Layout layout)
    : ui::Dialog(std::move(dialogTemplate)), layout_(layout) {}

// A box is ticked only when its flag is exactly 1. After a refused 設定 both flags are 0 while the
// texts were kept, so the dialog then opens with unticked boxes beside the texts last typed.
void OutputPairParamDialog::onInitDialog() {
    Binding b{};
    if (!bind(b)) return;
    checkItem(layout_.firstCheck, *b.firstSelected == 1);
    checkItem(layout_.secondCheck, *b.secondSelected == 1);
    setItemText(layout_.firstEdit, *b.firstText);
    setItemText(layout_.secondEdit, *b.secondText);
}

// Flags and texts are written first, then checked, and the numbers are parsed only once the check
// has passed. With "1F" typed for a ticked first output and a ticked but empty second, both flags
// end at 0, firstText holds "1F" and firstValue keeps its previous number.
std::string OutputPairParamDialog::storeSettings() {
    Binding b{};
    if (!bind(b)) return {};
    *b.firstSelected = 0;
    *b.secondSelected = 0;
    if (isChecked(layout_.firstCheck)) *b.firstSelected = 1;
    if (isChecked(layout_.secondCheck)) *b.secondSelected = 1;
    // The texts are kept even when they are refused below, so the edits show them again.
    *b.firstText = itemText(layout_.firstEdit);
    *b.secondText = itemText(layout_.secondEdit);
    // Only a ticked output needs a text. When both ticked outputs lack one, the first one's
    // message is the one returned.
    const char* refusal = nullptr;
    if (*b.firstSelected == 1 && b.firstText->empty())
        refusal = layout_.firstMissing;
    else if (*b.secondSelected == 1 && b.secondText->empty())
        refusal = layout_.secondMissing;
    if (refusal) {
        *b.firstSelected = 0;
        *b.secondSelected = 0;
        return refusal;
    }
    *b.firstValue = platform::parseNumericEdit(*b.firstText, 16);
    *b.secondValue = platform::parseNumericEdit(*b.secondText, 16);
    return {};
}

// Ticking or typing alone does not reach the block; the click on 設定 stores the controls and shows
// the refusal, if there is one.
void OutputPairParamDialog::onCommand(int id, ui::Notify code) {
    if (id != signalids::Settings || code != ui::Notify::Clicked) return;
    std::string refusal = storeSettings();
    if (!refusal.empty())
        ui::messageBox(this, refusal, "パラメータエラー", ui::MB_OK | ui::MB_ICONSTOP);
}

// ---- SignalChecksState ----

ui::Dialog* SignalChecksArea::parameterDialog(int catalogueIndex) {
    // The pointers lead to the area's own members, so the caller must not delete them or keep them
    // longer than the area.
    switch (catalogueIndex) {
        case 7:
            return &daCheckParamDialog_;
        case 11:
            return &syncOutParamDialog_;
        case 12:
            return &blankingParamDialog_;
        default:
            return nullptr;
    }
}

namespace {

// Section names match without regard to case, and the first match wins. The result 0 means that
// the section is absent, which hasSection relies on.
int sectionLine(platform::IniFile& file, std::string_view section) {
    for (const auto& s : file.sections())
        if (platform::equalsIgnoreCase(s.name, section)) return s.line;
    return 0;
}

bool hasSection(platform::IniFile& file, std::string_view section) {
    return sectionLine(file, section) != 0;
}

// A selection key: 0 or 1; false with error set for anything else.
bool takeFlag(platform::IniFile& file, std::string_view section, const char* key,
              std::optional<bool>& flag, std::string& error) {
    // A missing key is no error: the flag stays empty, which tells the caller to leave that
    // control as it is.
    platform::IniEntry* e = file.take(section, key);
    if (!e) return true;
    auto n = platform::parseStrictUint(e->value);
    if (!n || *n > 1) {
        error = file.fileName() + ":" + std::to_string(e->line) + ": [" + std::string(section) +
                "] " + key + " takes 0 or 1";
        return false;
    }
    flag = *n == 1;
    return true;
}

// Filled by position in loadParams: five key names, then ids in the order check, edit, check,
// edit. Members of one type sit side by side, so a swapped pair would still compile.
struct PairKeys {
    const char* section;
    const char* firstSelected;
    const char* secondSelected;
    const char* firstText;
    const char* secondText;
    int firstCheck, firstEdit, secondCheck, secondEdit;
};

// Ticks and types the section's values into the dialog as an operator would, then stores them
// by the dialog's own 設定 rules.
bool loadPair(platform::IniFile& file, OutputPairParamDialog& dialog, ui::Dialog& parent,
              const PairKeys& k, std::string& error) {
    if (!hasSection(file, k.section)) return true;
    std::optional<bool> first, second;
    // Both flags are read before the dialog is touched, so a bad one leaves the controls and the
    // block unchanged.
    if (!takeFlag(file, k.section, k.firstSelected, first, error) ||
        !takeFlag(file, k.section, k.secondSelected, second, error))
        return false;
    platform::IniEntry* firstText = file.take(k.section, k.firstText);
    platform::IniEntry* secondText = file.take(k.section, k.secondText);

    // storeSettings reads the controls, so the dialog must be open for the steps below. One that
    // was open already is used as it stands and stays open afterwards.
    bool opened = !dialog.isOpen();
    if (opened) dialog.create(&parent);
    // A click toggles a check box, so it is sent only when the state differs; clicking a ticked
    // box for the value 1 would untick it.
    if (first && dialog.isChecked(k.firstCheck) != *first) dialog.userClick(k.firstCheck);
    if (second && dialog.isChecked(k.secondCheck) != *second) dialog.userClick(k.secondCheck);
    // A key that is present with an empty value still empties the edit, and is refused if its
    // output is ticked.
    if (firstText) dialog.userType(k.firstEdit, firstText->value);
    if (secondText) dialog.userType(k.secondEdit, secondText->value);
    // 設定 without its message box: the refusal is reported once, by the caller.
    std::string refusal = dialog.storeSettings();
    // Closed before the refusal is looked at, so both outcomes leave the dialog as it was found.
    if (opened) dialog.destroy();
    if (!refusal.empty()) {
        // The section's line is given because a refusal concerns a flag and a text together, not a
        // single key.
        error = file.fileName() + ":" + std::to_string(sectionLine(file, k.section)) + ": [" +
                k.section + "] refused: " + refusal + " (パラメータエラー)";
        return false;
    }
    return true;
}

}  // namespace

// The sections are handled in a fixed order, whatever their order in the file: D/A, blanking,
// synchronisation. The first failure ends the loading, and what earlier sections stored stays in
// their blocks.
bool SignalChecksArea::loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error) {
    using namespace signalids;
    if (!loadPair(file, daCheckParamDialog_, parent,
                  {"DaCheckParams", "dac1Selected", "dac2Selected", "dac1Text", "dac2Text",
                   Dac1Check, Dac1Edit, Dac2Check, Dac2Edit},
                  error))
        return false;
    if (!loadPair(file, blankingParamDialog_, parent,
                  {"BlankingParams", "foSelected", "fl0Selected", "foText", "fl0Text", FoCheck,
                   FoEdit, Fl0Check, Fl0Edit},
                  error))
        return false;
    std::optional<bool> ledOn;
    if (!takeFlag(file, "SyncOutParams", "ledOn", ledOn, error)) return false;
    if (ledOn) {
        bool opened = !syncOutParamDialog_.isOpen();
        if (opened) syncOutParamDialog_.create(&parent);
        // No storing step follows, since this dialog has no 設定: its onCommand writes ledOn on the
        // click itself.
        syncOutParamDialog_.userClick(*ledOn ? LedOn : LedOff);
        if (opened) syncOutParamDialog_.destroy();
    }
    return true;
}

// Texts and parsed numbers are both reported: an accepted "1F" appears with the value 31. After a
// refusal the flags read 0 beside the refused texts and the numbers of the last accepted 設定.
void SignalChecksArea::reportParams(platform::Json& json) const {
    {
        platform::Json& block = json["DaCheckParams"];
        block["dac1Selected"] = daCheckParams_.dac1Selected;
        block["dac2Selected"] = daCheckParams_.dac2Selected;
        block["dac1Text"] = daCheckParams_.dac1Text;
        block["dac2Text"] = daCheckParams_.dac2Text;
        block["dac1Value"] = daCheckParams_.dac1Value;
        block["dac2Value"] = daCheckParams_.dac2Value;
    }
    {
        platform::Json& block = json["SyncOutParams"];
        block["ledOn"] = syncOutParams_.ledOn;
    }
    {
        platform::Json& block = json["BlankingParams"];
        block["foSelected"] = blankingParams_.foSelected;
        block["fl0Selected"] = blankingParams_.fl0Selected;
        block["foText"] = blankingParams_.foText;
        block["fl0Text"] = blankingParams_.fl0Text;
        block["foValue"] = blankingParams_.foValue;
        block["fl0Value"] = blankingParams_.fl0Value;
    }
}
