/*
 * Reads or writes one board register with the parameters set in a dialog, and reports the board's
 * scan error counters. The dialog edits the area's parameter block by reference: 設定 checks the
 * offset and stores the fields, and the next test run picks them up. A read sends its value back
 * to the dialog's Data edit through the window thread.
 */
#include "boardtests/memory/register_access.h"

#include <cstdio>

#include "boardtests/memory/memory_area.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/notification_wait.h"
#include "boardtests/test_context.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

using ui::ControlKind;

int32_t RegisterAccessTest(TestContext& context, MemoryArea& area) {
    // Copied once at the start, so a 設定 pressed during the run takes effect only on the next one.
    const RegisterAccessParams params = area.registerAccessParams();
    BoardLibrary& board = context.board();
    // A write ends here with the board's own result code; any other mode is handled as a read.
    if (params.mode == RegisterAccessWrite)
        return board.BoardWriteRegister(context.boardHandle(), params.offset, params.data);

    uint32_t value = 0;
    if (int32_t rc = board.BoardReadRegister(context.boardHandle(), params.offset, &value); rc != 0)
        return rc;
    // In UTF-8 the longest line takes 55 bytes plus the terminator, so 80 is enough. Longer
    // wording needs this checked again.
    char line[80];
    std::snprintf(line, sizeof line, "レジスタリード: Offset=%08X, Data=%08X\r\n", params.offset,
                  value);
    context.appendLog(line);
    context.measure("register.readData", value, "");

    char shown[16];
    std::snprintf(shown, sizeof shown, "%X", value);
    RegisterAccessParamDialog& dialog = area.registerAccessParamDialog();
    // Whether the dialog is open is asked on the window thread, where it cannot close in between.
    // The lambda borrows shown from this stack frame, so it has to finish before the function
    // returns.
    ui::runOnWindowThread([&] {
        if (dialog.isOpen()) dialog.setItemText(regaccess::Data, shown);
    });
    return 0;
}

int32_t ScanErrorInfoTest(TestContext& context) {
    uint32_t notRequested = 0, hookBlocked = 0;
    int32_t rc =
        context.board().BoardGetScanErrorInfo(context.boardHandle(), &notRequested, &hookBlocked);
    // On failure the counters are neither shared nor measured, so the initial zeros are not
    // reported as a result.
    if (rc != 0) {
        context.appendLog("スキャンエラー情報取得が失敗しました。\r\n");
        return rc;
    }
    ShareScanErrorCounters(context, notRequested, hookBlocked);
    context.measure("scanError.notRequested", static_cast<int32_t>(notRequested), "images");
    context.measure("scanError.hookBlocked", static_cast<int32_t>(hookBlocked), "images");
    // The library's counters are signed 32-bit numbers.
    char lines[192];
    // Both counters at their longest, 11 characters with the sign, bring the text to 133 bytes in
    // UTF-8, within the 192.
    std::snprintf(
        lines, sizeof lines,
        "  取得要求未発行による未通知画像数 = %d\r\n  Hook関数ブロックによる未通知画像数 = %d\r\n",
        static_cast<int32_t>(notRequested), static_cast<int32_t>(hookBlocked));
    context.appendLog("Scanエラー情報\r\n");
    context.appendLog(lines);
    return 0;
}

ui::DialogTemplate registerAccessParamDialogTemplate() {
    using namespace regaccess;
    ui::DialogTemplate t;
    t.templateId = 136;
    t.title = "レジスタアクセス パラメータ";
    t.width = 190;
    t.height = 104;
    t.proportionalFont = true;
    // 設定 stores and 閉じる does not: onCommand calls store for Settings alone, so edits not confirmed
    // with 設定 never reach the parameter block. GroupStart on リード begins the radio group that ライト
    // belongs to.
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "Io Map Io", 7, 7, 110, 64},
        {ui::kNoId, ControlKind::Static, "Offset", 14, 23, 26, 8},
        {Offset, ControlKind::Edit, "", 42, 21, 46, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 91, 23, 22, 8},
        {ui::kNoId, ControlKind::Static, "Data", 14, 47, 26, 8},
        {Data, ControlKind::Edit, "", 42, 45, 46, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 91, 47, 22, 8},
        {ui::kNoId, ControlKind::GroupBox, "処理", 124, 7, 59, 64},
        {ModeRead, ControlKind::RadioButton, "リード", 133, 23, 44, 10, ui::GroupStart},
        {ModeWrite, ControlKind::RadioButton, "ライト", 133, 47, 44, 10},
        {Settings, ControlKind::PushButton, "設定", 77, 82, 50, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 133, 82, 50, 14},
    };
    return t;
}

RegisterAccessParamDialog::RegisterAccessParamDialog(RegisterAccessParams& params)
    : ui::Dialog(registerAccessParamDialogTemplate()), params_(params) {}

void RegisterAccessParamDialog::onInitDialog() {
    using namespace regaccess;
    const RegisterAccessParams& p = params_;
    // Both buttons are set from the stored mode, so reopening the dialog shows the last stored
    // choice, not an abandoned one.
    checkItem(ModeWrite, p.mode == RegisterAccessWrite);
    checkItem(ModeRead, p.mode == RegisterAccessRead);
    setItemText(Offset, platform::formatHex(p.offset));
    // The Data edit starts empty; a read shows its value there.
}

void RegisterAccessParamDialog::onCommand(int id, ui::Notify code) {
    if (id == regaccess::Settings && code == ui::Notify::Clicked) store();
}

void RegisterAccessParamDialog::store() {
    using namespace regaccess;
    RegisterAccessParams& p = params_;
    const uint32_t offset = platform::parseNumericEdit(itemText(Offset), 16);
    // The limit is inclusive: 11C is accepted, 11D is refused. The check comes before the first
    // assignment, so a refused offset leaves offset, mode and data as they were.
    if (offset > 0x11C) {
        ui::messageBox(this, "オフセットが範囲を越えています。", "I/O Map I/Oエラー",
                       ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    p.offset = offset;
    // With neither button checked, the mode stored before stays in force.
    if (isChecked(ModeRead))
        p.mode = RegisterAccessRead;
    else if (isChecked(ModeWrite))
        p.mode = RegisterAccessWrite;
    // Read as hexadecimal, the form in which a register read fills this edit: a value of 31
    // appears as 1F and is stored as 31 again. It is stored in read mode too, where the test does
    // not use it.
    p.data = platform::parseNumericEdit(itemText(Data), 16);
}
