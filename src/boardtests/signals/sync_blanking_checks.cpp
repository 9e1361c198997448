// The power synchronisation, board synchronisation input and output, and blanking output
// checks, with the output check's and the blanking check's dialogs.
#include "boardlib/result_codes.h"
#include "boardtests/mailbox.h"
#include "boardtests/signals/signal_checks_dialogs.h"
#include "boardtests/signals/signal_tests.h"
#include "boardtests/test_context.h"
#include "platform/timing.h"

namespace {

// The DSP needs 10 ms to sample the mains signal; there is no ready flag.
constexpr uint32_t kDspSettleMs = 10;

// One mailbox word written straight through the register pair, without a log line.
int32_t writeWord(TestContext& context, uint32_t address, uint32_t value) {
    // The address goes first, because the second register's data lands at the address last set. If
    // that write fails the value is not sent, so it cannot reach an older address.
    int32_t rc = context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_90, address);
    if (rc != 0) return rc;
    return context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_94, value);
}

}  // namespace

// Shows the signal's state without judging it: ON and OFF both return 0, and only a failed mailbox
// access gives another code.
int32_t PowerSyncCheckTest(TestContext& context) {
    int32_t rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_POWER_SYNC);
    if (rc != 0) return rc;
    platform::sleepMs(kDspSettleMs);
    uint32_t value = 0;
    rc = MailboxRead(context, DSP_RESULT_DATA, value);
    if (rc != 0) return rc;
    // Only bit 0 counts: a result of 3 reads as ON, 2 as OFF.
    context.appendLog((value & 1) ? "電源同期信号は、ONです\r\n" : "電源同期信号は、OFFです\r\n");
    return 0;
}

// The port address must be in place before the command that reads the port. As in the power check,
// either switch position returns 0.
int32_t SyncInputCheckTest(TestContext& context) {
    int32_t rc = writeWord(context, DSP_PORT_ADDRESS, SYNC_PORT);
    if (rc != 0) return rc;
    rc = writeWord(context, DSP_COMMAND, DSP_CMD_PORT_READ);
    if (rc != 0) return rc;
    // Only the address half of writeWord: the data register is read next instead of written.
    rc = context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_90,
                                            DSP_PORT_READ_DATA);
    if (rc != 0) return rc;
    // The port read is done by the time the next register access reaches the DSP.
    uint32_t value = 0;
    rc = context.board().BoardReadRegister(context.boardHandle(), MAC_DSP_ADR_94, &value);
    if (rc != 0) return rc;
    // The level is inverted: bit 7 set means the switch is OFF. So 0x80 logs OFF and 0x7F logs ON.
    context.appendLog((value & 0x80) ? "基板同期信号のDIPSWは、OFFです\r\n"
                                     : "基板同期信号のDIPSWは、ONです\r\n");
    return 0;
}

// Port and data are written before the command that uses them. Nothing is read back; the log asks
// the operator to look at the LED, so 0 means only that the writes went through.
int32_t SyncOutputCheckTest(TestContext& context, const SyncOutParams& params) {
    // Any value other than 1 switches the LED off, which matches how the dialog shows ledOn.
    uint32_t v = params.ledOn == 1 ? 0x40 : 0;
    int32_t rc = writeWord(context, DSP_PORT_ADDRESS, SYNC_PORT);
    if (rc != 0) return rc;
    rc = writeWord(context, DSP_PORT_WRITE_DATA, v);
    if (rc != 0) return rc;
    rc = writeWord(context, DSP_COMMAND, DSP_CMD_PORT_WRITE);
    if (rc != 0) return rc;
    context.appendLog(v == 0x40 ? "治具ボードのSYNC OUT LEDがONであることを確認してください\r\n"
                                : "治具ボードのSYNC OUT LEDがOFFであることを確認してください\r\n");
    return 0;
}

// Both outputs pass their data through the same mailbox word, so FO's data and command are
// finished before FL0's data overwrites it. An FO failure returns before FL0 is tried; after an
// FL0 failure, FO's write has already been made.
int32_t BlankingCheckTest(TestContext& context, const BlankingParams& p) {
    // With neither output selected the test ends here, before any board access.
    if (p.foSelected == 0 && p.fl0Selected == 0) {
        context.appendLog("パラメータが指定されていません。\r\n");
        return RESULT_INVALID_ARGUMENT;
    }
    if (p.foSelected == 1 && !p.foText.empty()) {
        int32_t rc = MailboxWrite(context, DSP_OUTPUT_DATA, p.foValue);
        // The command is sent only if its data word was written, so the DSP is not told to output
        // an older word. Either failure ends in the same log line.
        if (rc == 0) rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_BLANK_FO);
        if (rc != 0) {
            context.appendLog("FOライトエラー\r\n");
            return rc;
        }
        context.appendLog("FOライト成功\r\n");
    }
    if (p.fl0Selected == 1 && !p.fl0Text.empty()) {
        int32_t rc = MailboxWrite(context, DSP_OUTPUT_DATA, p.fl0Value);
        if (rc == 0) rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_BLANK_FL0);
        if (rc != 0) {
            context.appendLog("FL0ライトエラー\r\n");
            return rc;
        }
        context.appendLog("FL0ライト成功\r\n");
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

// The dialog keeps a reference, so the block must outlive it.
SyncOutParamDialog::SyncOutParamDialog(SyncOutParams& params)
    : ui::Dialog(syncOutParamDialogTemplate()), params_(params) {}

void SyncOutParamDialog::onInitDialog() {
    bool on = params_.ledOn == 1;
    // The two ids are the first and last of the radio group, 1128 and 1129, so they must stay
    // adjacent with no other control's id between them.
    checkRadioButton(signalids::LedOn, signalids::LedOff,
                     on ? signalids::LedOn : signalids::LedOff);
}

// Each click is stored at once, so closing the dialog has nothing left to save.
void SyncOutParamDialog::onCommand(int id, ui::Notify code) {
    if (code != ui::Notify::Clicked) return;
    if (id == signalids::LedOn) params_.ledOn = 1;
    if (id == signalids::LedOff) params_.ledOn = 0;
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
    // Controls that the code looks up carry ids; the frame and the labels have none. 閉じる is
    // separate from 設定, and values typed without pressing 設定 do not reach the block.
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

// FO takes the first place and FL0 the second, in the ids and in the messages. bind must keep the
// same order, or one output's text would be stored as the other's.
BlankingParamDialog::BlankingParamDialog(BlankingParams& params)
    : OutputPairParamDialog(
          blankingParamDialogTemplate(),
          {signalids::FoCheck, signalids::FoEdit, signalids::Fl0Check, signalids::Fl0Edit,
           "FOデータが指定されていません", "FL0データが指定されていません"}),
      params_(params) {}

// Hands out pointers into the caller's block, so the shared code writes there directly. It always
// succeeds, so the early returns after a failed bind are not taken for this dialog.
bool BlankingParamDialog::bind(Binding& b) {
    BlankingParams& p = params_;
    b = {&p.foSelected, &p.fl0Selected, &p.foText, &p.fl0Text, &p.foValue, &p.fl0Value};
    return true;
}
