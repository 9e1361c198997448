// The D/A check, the A/D check and the 11-bit counter check, with the D/A check's dialog.
#include <cstdio>

#include "boardlib/result_codes.h"
#include "boardtests/mailbox.h"
#include "boardtests/signals/signal_checks_dialogs.h"
#include "boardtests/signals/signal_tests.h"
#include "boardtests/test_context.h"
#include "platform/timing.h"

namespace {

// The DSP needs 10 ms to latch a converter or counter value; there is no ready flag.
constexpr uint32_t kDspSettleMs = 10;

// Formats one log line as label, lower-case hex digits, the letter H and CR LF: 0x7ff comes out as
// "7ffH". The value is not padded, and snprintf cuts the line at 63 bytes, so a new label must
// leave room for eight digits and the ending.
std::string hexLine(const char* label, uint32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%xH\r\n", label, value);
    return text;
}

}  // namespace

// Writes each selected converter that also has text in its edit. The text only decides whether to
// write; the value sent is the parsed one kept beside it. A failed mailbox write ends the test
// with that code, so an error on D/AC1 leaves D/AC2 untouched.
int32_t DaCheckTest(TestContext& context, const DaCheckParams& p) {
    if (p.dac1Selected == 0 && p.dac2Selected == 0) {
        context.appendLog("パラメータが指定されていません\r\n");
        return RESULT_INVALID_ARGUMENT;
    }
    if (p.dac1Selected == 1 && !p.dac1Text.empty()) {
        // The data word must be in the mailbox before the command that uses it, and the command is
        // not sent when the data write failed.
        int32_t rc = MailboxWrite(context, DSP_OUTPUT_DATA, p.dac1Value);
        if (rc == 0) rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_DAC1_WRITE);
        if (rc != 0) {
            context.appendLog("D/AC1ライトエラー\r\n");
            return rc;
        }
        context.appendLog("D/AC1ライト成功\r\n");
        context.measure("D/AC1.written", p.dac1Value, "code");
    }
    if (p.dac2Selected == 1 && !p.dac2Text.empty()) {
        int32_t rc = MailboxWrite(context, DSP_OUTPUT_DATA, p.dac2Value);
        if (rc == 0) rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_DAC2_WRITE);
        if (rc != 0) {
            context.appendLog("D/AC2ライトエラー\r\n");
            return rc;
        }
        context.appendLog("D/AC2ライト成功\r\n");
        context.measure("D/AC2.written", p.dac2Value, "code");
    }
    return 0;
}

// Starts one conversion by command, waits, then fetches the result word. Reading without the wait
// could return what an earlier command left there. No limit is applied: any value that can be read
// passes.
int32_t AdCheckTest(TestContext& context) {
    int32_t rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_AD_READ);
    if (rc != 0) return rc;
    platform::sleepMs(kDspSettleMs);
    uint32_t value = 0;
    rc = MailboxRead(context, DSP_RESULT_DATA, value);
    if (rc != 0) return rc;
    context.appendLog(hexLine("A/Dリードデータ = ", value));
    context.measure("A/D1.readData", value, "counts");
    return 0;
}

// Sends the setup command once, lets it settle, then reads the two counters in turn. A mailbox
// error at any step is returned at once, so a failure on the first counter leaves the second
// unread.
int32_t CounterCheckTest(TestContext& context) {
    int32_t rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_COUNTER_SETUP);
    if (rc != 0) return rc;
    platform::sleepMs(kDspSettleMs);

    struct Counter {
        uint32_t command;
        const char* label;
        const char* measurement;
    };
    // Both counters answer through the same DSP_RESULT_DATA word, so each needs its own command,
    // wait and read before the next command goes out.
    for (const Counter& c : {Counter{DSP_CMD_COUNTER1_READ, "11Bitカウンタ1 = ", "counter1"},
                             Counter{DSP_CMD_COUNTER2_READ, "11Bitカウンタ2 = ", "counter2"}}) {
        rc = MailboxWrite(context, DSP_COMMAND, c.command);
        if (rc != 0) return rc;
        platform::sleepMs(kDspSettleMs);
        uint32_t value = 0;
        rc = MailboxRead(context, DSP_RESULT_DATA, value);
        if (rc != 0) return rc;
        // Logged as read: the DSP hands over the whole word, and a stray high bit is worth seeing.
        context.appendLog(hexLine(c.label, value));
        context.measure(c.measurement, value, "counts");
    }
    return 0;
}

// ---- D/A確認 ----

ui::DialogTemplate daCheckParamDialogTemplate() {
    using ui::ControlKind;
    using namespace signalids;
    ui::DialogTemplate t;
    t.templateId = 141;
    t.title = "D/A確認";
    t.width = 196;
    t.height = 96;
    // The control ids here are the ones the constructor below hands to the base class, so the two
    // lists must change together.
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "D/A選択", 7, 7, 182, 58},
        {Dac1Check, ControlKind::CheckBox, "D/AC1", 16, 22, 34, 10},
        {ui::kNoId, ControlKind::Static, "ライトデータ：", 52, 23, 58, 8},
        {Dac1Edit, ControlKind::Edit, "", 112, 20, 48, 13},
        {ui::kNoId, ControlKind::Static, "(Hex)", 163, 23, 22, 8},
        {Dac2Check, ControlKind::CheckBox, "D/AC2", 16, 44, 34, 10},
        {ui::kNoId, ControlKind::Static, "ライトデータ：", 52, 45, 58, 8},
        {Dac2Edit, ControlKind::Edit, "", 112, 42, 48, 13},
        {ui::kNoId, ControlKind::Static, "(Hex)", 163, 45, 22, 8},
        {Settings, ControlKind::PushButton, "設定", 40, 74, 50, 14},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 106, 74, 50, 14},
    };
    return t;
}

// Params is kept by reference and must outlive the dialog. The ids and messages run first
// converter, then second, the same order bind uses.
DaCheckParamDialog::DaCheckParamDialog(DaCheckParams& params)
    : OutputPairParamDialog(
          daCheckParamDialogTemplate(),
          {signalids::Dac1Check, signalids::Dac1Edit, signalids::Dac2Check, signalids::Dac2Edit,
           "D/AC1データが指定されていません", "D/AC2データが指定されていません"}),
      params_(params) {}

// Points the base class at the fields of the parameter block itself, not at copies.
bool DaCheckParamDialog::bind(Binding& b) {
    DaCheckParams& p = params_;
    b = {&p.dac1Selected, &p.dac2Selected, &p.dac1Text, &p.dac2Text, &p.dac1Value, &p.dac2Value};
    return true;
}
