/*
 * Checks, parses and writes the run's metadata as KEY=VALUE text, and lays out and runs the two
 * modal dialogs that ask for a board's identity. The metadata dialog fills its fields from the
 * caller's objects, and on OK reads the text back through the parser, which puts each line through
 * the same check and stops at the first one refused. Both dialogs hold references, so a successful
 * OK writes straight into the caller's objects, which must outlive the dialog. The parser passes
 * the pairs taken so far to the check, which is how a repeated key is found.
 */
#include "record/identity_dialog.h"

#include "platform/text_encoding.h"
#include "record/record_reader.h"
#include "ui/backend.h"

namespace record {

using ui::ControlKind;

namespace {

// A key is one word a record, a CSV column and a database can all name the field by.
bool isMetaKey(std::string_view key) {
    // The limit counts bytes, which equals characters here because the loop takes ASCII only. The
    // empty key of "=5" is refused too.
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Without an '=' find gives npos, and substr then returns the whole text, so a caller that needs
// the '=' has to look for it itself.
std::string_view metaKeyOf(std::string_view text) { return text.substr(0, text.find('=')); }

MetaProblem metaFieldProblem(std::string_view text, const RecordMeta& earlier) {
    // The order matters to the messages: the problems found after the key check are reported with
    // the key quoted, so by then it must be known to be short and plain.
    if (!platform::isValidUtf8(text)) return MetaProblem::NotUtf8;
    std::size_t equals = text.find('=');
    std::string_view key = metaKeyOf(text);
    if (equals == std::string_view::npos || !isMetaKey(key)) return MetaProblem::BadKey;
    if (platform::hasControlCharacter(text.substr(equals + 1)))
        return MetaProblem::ControlCharacter;
    // The length of the value in bytes: "A=xyz" gives 5 - 1 - 1 = 3. An '=' is known to exist by
    // now, so the subtraction cannot wrap.
    if (text.size() - equals - 1 > kMetaValueBytes) return MetaProblem::TooLong;
    // Keys are compared exactly, so "Lot" and "lot" count as two different keys.
    for (const auto& m : earlier)
        if (m.first == key) return MetaProblem::GivenTwice;
    return MetaProblem::None;
}

std::string metaFieldText(const RecordMeta& meta) {
    std::string text;
    for (const auto& [key, value] : meta) {
        // The break goes between pairs only, so the text has no empty last line.
        if (!text.empty()) text += "\r\n";
        text += key + "=" + value;
    }
    return text;
}

std::optional<RecordMeta> parseMetaFieldText(std::string_view text, std::string& problem) {
    RecordMeta meta;
    int lineNumber = 0;
    // Ends because the last line sets start to size + 1. For "a=1\nb=2" (7 bytes) start goes 0, 4,
    // 8.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before empty lines are skipped, so the number in a message matches the line the
        // operator sees in the field.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string where = "付加情報の" + std::to_string(lineNumber) + "行目";
        // The continue under None goes on to the next line of the text, while each break leaves
        // the switch and reaches the return of nullopt below.
        switch (metaFieldProblem(line, meta)) {
            case MetaProblem::None:
                meta.emplace_back(std::string(metaKeyOf(line)),
                                  std::string(line.substr(line.find('=') + 1)));
                continue;
            case MetaProblem::BadKey:
                problem = where +
                          "は KEY=VALUE の形で入力してください。KEY は英字、数字、'_'、'-'、'.' "
                          "の64文字までです。";
                break;
            case MetaProblem::ControlCharacter:
                problem = where + " (" + std::string(metaKeyOf(line)) +
                          ") の値にタブなどの制御文字は使えません。";
                break;
            case MetaProblem::NotUtf8:
                problem = where + "は UTF-8 の文字になっていません。";
                break;
            case MetaProblem::GivenTwice:
                problem = where + ": " + std::string(metaKeyOf(line)) + " が2度あります。";
                break;
            case MetaProblem::TooLong:
                problem = where + ": " + std::string(metaKeyOf(line)) + " の値が " +
                          std::to_string(kMetaValueBytes / 1024) + " KB を超えています。";
                break;
        }
        return std::nullopt;
    }
    return meta;
}

ui::DialogTemplate identityDialogTemplate() {
    ui::DialogTemplate t;
    t.title = "基板情報";
    t.width = 200;
    t.height = 118;
    // The fields and the cancel button both end at 192 (76 + 116 and 142 + 50), which leaves the
    // same margin of 8 on the right as on the left.
    t.controls = {
        {ui::kNoId, ControlKind::Static, "基板シリアル番号", 8, 10, 64, 8},
        {identitydlg::Serial, ControlKind::Edit, "", 76, 8, 116, 12, ui::GroupStart},
        {ui::kNoId, ControlKind::Static, "作業者", 8, 26, 64, 8},
        {identitydlg::Operator, ControlKind::Edit, "", 76, 24, 116, 12},
        {ui::kNoId, ControlKind::Static, "検査台", 8, 42, 64, 8},
        {identitydlg::Station, ControlKind::Edit, "", 76, 40, 116, 12},
        {ui::kNoId, ControlKind::Static, "付加情報", 8, 58, 64, 8},
        {ui::kNoId, ControlKind::Static, "1行に KEY=VALUE", 8, 70, 64, 8},
        {identitydlg::Meta, ControlKind::Edit, "", 76, 56, 116, 36, ui::MultiLine | ui::VScroll, 0,
         0, "付加情報"},
        {ui::IDOK, ControlKind::DefaultPushButton, "OK", 86, 98, 50, 14},
        {ui::IDCANCEL, ControlKind::PushButton, "キャンセル", 142, 98, 50, 14},
    };
    return t;
}

ui::DialogTemplate serialPromptTemplate() {
    ui::DialogTemplate t;
    t.title = "基板シリアル番号";
    t.width = 200;
    t.height = 48;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "基板シリアル番号", 8, 10, 64, 8},
        {identitydlg::Serial, ControlKind::Edit, "", 76, 8, 116, 12, ui::GroupStart},
        {ui::IDOK, ControlKind::DefaultPushButton, "OK", 86, 28, 50, 14},
        {ui::IDCANCEL, ControlKind::PushButton, "キャンセル", 142, 28, 50, 14},
    };
    return t;
}

void IdentityDialog::onInitDialog() {
    setItemText(identitydlg::Serial, identity_.serial);
    setItemText(identitydlg::Operator, identity_.operatorName);
    setItemText(identitydlg::Station, identity_.station);
    setItemText(identitydlg::Meta, metaFieldText(meta_));
}

void IdentityDialog::onOk() {
    // Nothing is stored until every line is taken: the operator corrects the field as typed.
    std::string problem;
    auto meta = parseMetaFieldText(itemText(identitydlg::Meta), problem);
    if (!meta) {
        ui::messageBox(this, problem, "基板情報", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    identity_.serial = itemText(identitydlg::Serial);
    identity_.operatorName = itemText(identitydlg::Operator);
    identity_.station = itemText(identitydlg::Station);
    // Reached only after the parse succeeded, so the identity and the metadata change together or
    // not at all.
    meta_ = std::move(*meta);
    finish(ui::IDOK);
}

// Replaces the serial number alone and leaves the operator and station as they are. The text is
// stored as typed, with no check, so an empty one is taken too.
void SerialPromptDialog::onOk() {
    identity_.serial = itemText(identitydlg::Serial);
    finish(ui::IDOK);
}

}  // namespace record
