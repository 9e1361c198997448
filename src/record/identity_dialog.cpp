/*
 * Lays out two dialogs that edit the run identity and copies text between their edit fields and
 * the caller's Identity. Both classes keep a reference, so that object must outlive the dialog. It
 * is written only in the onOk() methods, before finish() is called.
 */
#include "record/identity_dialog.h"

namespace record {

using ui::ControlKind;

ui::DialogTemplate identityDialogTemplate() {
    ui::DialogTemplate t;
    t.title = "基板情報";
    t.width = 200;
    t.height = 80;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "基板シリアル番号", 8, 10, 64, 8},
        {identitydlg::Serial, ControlKind::Edit, "", 76, 8, 116, 12, ui::GroupStart},
        {ui::kNoId, ControlKind::Static, "作業者", 8, 26, 64, 8},
        {identitydlg::Operator, ControlKind::Edit, "", 76, 24, 116, 12},
        {ui::kNoId, ControlKind::Static, "検査台", 8, 42, 64, 8},
        {identitydlg::Station, ControlKind::Edit, "", 76, 40, 116, 12},
        {ui::IDOK, ControlKind::DefaultPushButton, "OK", 86, 60, 50, 14},
        {ui::IDCANCEL, ControlKind::PushButton, "キャンセル", 142, 60, 50, 14},
    };
    return t;
}

// Reuses the Serial ID of the larger dialog; the two templates are separate windows, so the IDs do
// not clash.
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

// Shows the current values, so pressing OK without an edit stores the same texts again.
void IdentityDialog::onInitDialog() {
    setItemText(identitydlg::Serial, identity_.serial);
    setItemText(identitydlg::Operator, identity_.operatorName);
    setItemText(identitydlg::Station, identity_.station);
}

void IdentityDialog::onOk() {
    identity_.serial = itemText(identitydlg::Serial);
    identity_.operatorName = itemText(identitydlg::Operator);
    identity_.station = itemText(identitydlg::Station);
    finish(ui::IDOK);
}

// Changes the serial number only; operator and station keep their values. The field is not filled
// in beforehand, so an earlier board's number is not offered again, and OK on an untouched field
// stores an empty serial.
void SerialPromptDialog::onOk() {
    identity_.serial = itemText(identitydlg::Serial);
    finish(ui::IDOK);
}

}  // namespace record
