// The power synchronisation, board synchronisation input and output, and blanking output
// checks, with the output check's and the blanking check's dialogs.
#include "boardlib/mailbox.h"
#include "boardlib/result_codes.h"
#include "boardtests/signals/signal_tests.h"
#include "platform/timing.h"
#include "session/main_test_dialog.h"

namespace {

// The DSP needs 10 ms to sample the mains signal; there is no ready flag.
constexpr uint32_t kDspSettleMs = 10;

// One mailbox word written straight through the register pair, without a log line.
int32_t writeWord(MainTestDialog& s, uint32_t address, uint32_t value) {
    int32_t rc = s.board().BoardWriteRegister(s.boardHandle, MAC_DSP_ADR_90, address);
    if (rc != 0) return rc;
    return s.board().BoardWriteRegister(s.boardHandle, MAC_DSP_ADR_94, value);
}

}  // namespace

int32_t PowerSyncCheckTest(MainTestDialog& s) {
    int32_t rc = MailboxWrite(s, DSP_COMMAND, DSP_CMD_POWER_SYNC);
    if (rc != 0) return rc;
    platform::sleepMs(kDspSettleMs);
    uint32_t value = 0;
    rc = MailboxRead(s, DSP_RESULT_DATA, value);
    if (rc != 0) return rc;
    s.appendLog((value & 1) ? "電源同期信号は、ONです\r\n" : "電源同期信号は、OFFです\r\n");
    return 0;
}

int32_t SyncInputCheckTest(MainTestDialog& s) {
    int32_t rc = writeWord(s, DSP_PORT_ADDRESS, SYNC_PORT);
    if (rc != 0) return rc;
    rc = writeWord(s, DSP_COMMAND, DSP_CMD_PORT_READ);
    if (rc != 0) return rc;
    rc = s.board().BoardWriteRegister(s.boardHandle, MAC_DSP_ADR_90, DSP_PORT_READ_DATA);
    if (rc != 0) return rc;
    // The port read is done by the time the next register access reaches the DSP.
    uint32_t value = 0;
    rc = s.board().BoardReadRegister(s.boardHandle, MAC_DSP_ADR_94, &value);
    if (rc != 0) return rc;
    s.appendLog((value & 0x80) ? "基板同期信号のDIPSWは、OFFです\r\n"
                               : "基板同期信号のDIPSWは、ONです\r\n");
    return 0;
}

int32_t SyncOutputCheckTest(MainTestDialog& s) {
    uint32_t v = s.syncOutParams.ledOn == 1 ? 0x40 : 0;
    int32_t rc = writeWord(s, DSP_PORT_ADDRESS, SYNC_PORT);
    if (rc != 0) return rc;
    rc = writeWord(s, DSP_PORT_WRITE_DATA, v);
    if (rc != 0) return rc;
    rc = writeWord(s, DSP_COMMAND, DSP_CMD_PORT_WRITE);
    if (rc != 0) return rc;
    s.appendLog(v == 0x40 ? "治具ボードのSYNC OUT LEDがONであることを確認してください\r\n"
                          : "治具ボードのSYNC OUT LEDがOFFであることを確認してください\r\n");
    return 0;
}

int32_t BlankingCheckTest(MainTestDialog& s) {
    const BlankingParams& p = s.blankingParams;
    if (p.foSelected == 0 && p.fl0Selected == 0) {
        s.appendLog("パラメータが指定されていません。\r\n");
        return RESULT_INVALID_ARGUMENT;
    }
    if (p.foSelected == 1 && !p.foText.empty()) {
        int32_t rc = MailboxWrite(s, DSP_OUTPUT_DATA, p.foValue);
        if (rc == 0) rc = MailboxWrite(s, DSP_COMMAND, DSP_CMD_BLANK_FO);
        if (rc != 0) {
            s.appendLog("FOライトエラー\r\n");
            return rc;
        }
        s.appendLog("FOライト成功\r\n");
    }
    if (p.fl0Selected == 1 && !p.fl0Text.empty()) {
        int32_t rc = MailboxWrite(s, DSP_OUTPUT_DATA, p.fl0Value);
        if (rc == 0) rc = MailboxWrite(s, DSP_COMMAND, DSP_CMD_BLANK_FL0);
        if (rc != 0) {
            s.appendLog("FL0ライトエラー\r\n");
            return rc;
        }
        s.appendLog("FL0ライト成功\r\n");
    }
    return 0;
}

// ---- 基板同期信号出力確認 ----

ui::DialogTemplate syncOutParamDialogTemplate() {
    using ui::ControlKind;
    using namespace signalids;
    ui::DialogTemplate t;
    t.templateId = 152;
    t.title = "基板同期信号出力確認";
    t.width = 150;
    t.height = 72;
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "SYNC_OUT LED", 7, 7, 136, 34},
        {LedOn, ControlKind::RadioButton, "ON", 26, 22, 40, 10, ui::GroupStart},
        {LedOff, ControlKind::RadioButton, "OFF", 84, 22, 40, 10},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 50, 50, 50, 14},
    };
    return t;
}

SyncOutParamDialog::SyncOutParamDialog() : ui::Dialog(syncOutParamDialogTemplate()) {}

void SyncOutParamDialog::onInitDialog() {
    MainTestDialog* s = sessionPointer();
    bool on = s && s->syncOutParams.ledOn == 1;
    checkRadioButton(signalids::LedOn, signalids::LedOff,
                     on ? signalids::LedOn : signalids::LedOff);
}

void SyncOutParamDialog::onCommand(int id, ui::Notify code) {
    if (code != ui::Notify::Clicked) return;
    MainTestDialog* s = sessionPointer();
    if (!s) return;
    if (id == signalids::LedOn) s->syncOutParams.ledOn = 1;
    if (id == signalids::LedOff) s->syncOutParams.ledOn = 0;
}

// ---- ブランキング出力確認 ----

ui::DialogTemplate blankingParamDialogTemplate() {
    using ui::ControlKind;
    using namespace signalids;
    ui::DialogTemplate t;
    t.templateId = 142;
    t.title = "ブランキング出力確認";
    t.width = 196;
    t.height = 96;
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "出力場所", 7, 7, 182, 58},
        {FoCheck, ControlKind::CheckBox, "FO", 16, 22, 34, 10},
        {ui::kNoId, ControlKind::Static, "ライトデータ：", 52, 23, 58, 8},
        {FoEdit, ControlKind::Edit, "", 112, 20, 48, 13},
        {ui::kNoId, ControlKind::Static, "(Hex)", 163, 23, 22, 8},
        {Fl0Check, ControlKind::CheckBox, "FL0", 16, 44, 34, 10},
        {ui::kNoId, ControlKind::Static, "ライトデータ：", 52, 45, 58, 8},
        {Fl0Edit, ControlKind::Edit, "", 112, 42, 48, 13},
        {ui::kNoId, ControlKind::Static, "(Hex)", 163, 45, 22, 8},
        {Settings, ControlKind::PushButton, "設定", 40, 74, 50, 14},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 106, 74, 50, 14},
    };
    return t;
}

BlankingParamDialog::BlankingParamDialog()
    : OutputPairParamDialog(
          blankingParamDialogTemplate(),
          {signalids::FoCheck, signalids::FoEdit, signalids::Fl0Check, signalids::Fl0Edit,
           "FOデータが指定されていません", "FL0データが指定されていません"}) {}

bool BlankingParamDialog::bind(Binding& b) {
    MainTestDialog* s = sessionPointer();
    if (!s) return false;
    BlankingParams& p = s->blankingParams;
    b = {&p.foSelected, &p.fl0Selected, &p.foText, &p.fl0Text, &p.foValue, &p.fl0Value};
    return true;
}
