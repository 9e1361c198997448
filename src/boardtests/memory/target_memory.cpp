/*
 * Fills, reads back or compares frame memory on the board, and supplies the two windows around
 * that work. The parameter dialog checks what was typed and stores it in a TargetMemoryParams
 * block; TargetMemoryTest takes its own copy of the area's block when it starts. A successful read
 * goes to the result window as a hex dump and then into the area's copy of the bytes. Saving, from
 * the window's button or through SaveLastReadResult, writes from that copy and not from the dump
 * text. The file's name and length follow the parameter block at the time of saving.
 */
#include "boardtests/memory/target_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "boardlib/result_codes.h"
#include "boardtests/memory/browse_directory.h"
#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/hex_dump.h"
#include "boardtests/memory/memory_area.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/test_context.h"
#include "platform/buffer.h"
#include "platform/files.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

using ui::ControlKind;

namespace {
// Largest Write or Read. The work buffer has this size whatever the request, and the dump store is
// made for it too. TargetMemoryParamDialog::store() writes the same limit out as 0x100000, so the
// two must change together.
constexpr uint32_t kReadBufferSize = 0x100000;
constexpr const char* kNoticeCaption = "ZorvaneTP";
constexpr const char* kParamCaption = "フレームメモリ パラメータエラー";
constexpr const char* kSaveCaption = "ダンプデータSAVE";
}  // namespace

// Looking from bank 3 downwards makes the highest ticked bank win: 0x5 (banks 0 and 2) gives 2.
// Bits above 3 are not looked at, so 0x10 gives -1 just as 0 does.
int targetMemoryWorkingBank(uint32_t bankSet) {
    for (int bank = 3; bank >= 0; --bank)
        if (bankSet & (1u << bank)) return bank;
    return -1;
}

// ---- The test ----

int32_t TargetMemoryTest(TestContext& context, MemoryArea& area) {
    // A copy, so the values checked below are the same ones that reach the board, even if the
    // dialog stores new ones meanwhile.
    const TargetMemoryParams params = area.targetMemoryParams();
    BoardLibrary& board = context.board();
    const BoardHandle handle = context.boardHandle();

    // Compare accepts several banks and does not use the buffer below, so it leaves before the
    // working bank and the size are checked.
    if (params.mode == TargetMemoryCompare) {
        // The result is held until the board is reset and the operator is told to download again;
        // both happen after a failed compare too.
        int32_t rc = CompareFrameMemory(context, params);
        // The compare overwrites the DSP's area of frame memory; the board must restart.
        board.BoardReset(handle);
        context.showNotice("テスト終了後、ダウンロードを実行してください。", kNoticeCaption);
        return rc;
    }

    // Write and Read work on one bank; with none ticked there is nothing to guess.
    const int bank = targetMemoryWorkingBank(params.bankSet);
    if (bank < 0) {
        context.appendLog("バンクが選択されていません。\r\n");
        return RESULT_INVALID_ARGUMENT;
    }
    // The buffer ends at kReadBufferSize, so a larger size would make the fill or the board's read
    // run past it. 0x100000 still passes, 0x100001 does not. The check stands here as well as in
    // the dialog, so it does not depend on how the parameters were set.
    if (params.size > kReadBufferSize) {
        context.appendLog("サイズが範囲を越えています。\r\n");
        return RESULT_INVALID_ARGUMENT;
    }
    platform::ZeroBuffer buffer = platform::ZeroBuffer::allocate(kReadBufferSize);
    if (!buffer) {
        context.appendLog("作業用メモリが確保できません。\r\n");
        return RESULT_OUT_OF_MEMORY;
    }

    if (params.mode == TargetMemoryWrite) {
        // Only the part that is sent gets the fill byte: with the default parameters, 0x400 bytes
        // of 0x55.
        std::memset(buffer.data(), params.fillByte, params.size);
        int32_t rc = board.BoardWriteFrameMemory(handle, static_cast<uint32_t>(bank), params.offset,
                                                 params.size, buffer.data());
        if (rc != 0) context.appendLog("フレームメモリライトが失敗しました。\r\n");
        buffer.release();
        if (bank == 3) {
            // Bank 3 holds the DSP's CDT area: even a failed write may have touched it.
            board.BoardReset(handle);
            context.showNotice("CDTエリアをライトした場合は、ダウンロードを実行してください。",
                               kNoticeCaption);
        }
        return rc;
    }

    // Every mode other than Compare and Write ends up here, so an unexpected value reads the
    // memory and does not change it.
    int32_t rc = board.BoardReadFrameMemory(handle, static_cast<uint32_t>(bank), params.offset,
                                            params.size, buffer.data());
    // Leaving before the two calls below keeps the previous read in the window and in the area's
    // copy.
    if (rc != 0) {
        context.appendLog("フレームメモリリードが失敗しました。\r\n");
        return rc;
    }
    ShowReadResult(area, buffer.data());
    area.keepReadResult(buffer.data(), params.size);
    return 0;
}

// Without a copy buffer nothing is kept and the done flag stays as it was. A read longer than the
// buffer is cut to its first bytes. The flag is set after the bytes are in place, because
// SaveLastReadResult takes it as leave to write them out.
void MemoryArea::keepReadResult(const uint8_t* bytes, std::size_t size) {
    if (!readResultCopy_) return;
    std::memcpy(readResultCopy_.data(), bytes, std::min(size, readResultCopy_.size()));
    targetMemoryReadDone_ = true;
}

// The lambda captures the title, the parameters and the byte pointer by reference, so this relies
// on runOnWindowThread not returning before the lambda has run.
void ShowReadResult(MemoryArea& area, const uint8_t* bytes) {
    const TargetMemoryParams& params = area.targetMemoryParams();
    const int bank = targetMemoryWorkingBank(params.bankSet);
    // This text also begins the proposed file name, which save() takes from the Title edit. A bank
    // set of 0x8 gives "フレームメモリ Bank3".
    std::string title = "フレームメモリ Bank" + std::to_string(bank);
    ReadResultDialog& window = area.readResultDialog();
    // Formatted on the window thread straight into the store the window shows (kept from the
    // last dump, see prepareDumpStore): a megabyte takes a tenth of a millisecond there,
    // less than a copy into a fresh string would cost the first time.
    ui::runOnWindowThread([&] {
        window.setItemText(readresult::Title, title);
        window.rewriteItemText(readresult::Dump, [&](std::string& text) {
            hexdump::formatTextInto(text, bytes, params.size, params.offset);
        });
    });
}

std::string readResultFileName(const std::string& title, uint32_t offset, uint32_t size) {
    char tail[64];
    // Both numbers have eight digits at most, so the tail is 37 characters long and fits. Offset
    // 0x100 and size 0x400 give "(Offset=0x00000100 Size=00000400).dat".
    std::snprintf(tail, sizeof tail, "(Offset=0x%08X Size=%08X).dat", offset, size);
    return title + tail;
}

ReadResultWrite writeReadResultFile(const MemoryArea& area, const std::string& path,
                                    std::string* reason) {
    // The smaller of the two lengths keeps the view below inside the copy, whatever size the
    // parameters hold now.
    const std::size_t size =
        std::min<std::size_t>(area.targetMemoryParams().size, area.readResultCopy().size());
    // Whole or absent: a cut dump would pass for the memory's content.
    bool created = false;
    if (platform::writeFileReplacing(
            path,
            std::string_view(reinterpret_cast<const char*>(area.readResultCopy().data()), size),
            reason, &created))
        return ReadResultWrite::Written;
    // The created flag tells a file that could not be opened from one that failed while being
    // written, and each has its own message in save().
    return created ? ReadResultWrite::WriteFailed : ReadResultWrite::OpenFailed;
}

// Saves without any window: a failure comes back as text in error, which is left untouched on
// success. Before the first successful read there is nothing to write, so the done flag is asked
// first.
bool SaveLastReadResult(const MemoryArea& area, const std::string& path, std::string& error) {
    if (!area.targetMemoryReadDone()) {
        error = "no target memory read to save";
        return false;
    }
    std::string reason;
    if (writeReadResultFile(area, path, &reason) != ReadResultWrite::Written) {
        error = "cannot write " + path + " (" + reason + ")";
        return false;
    }
    return true;
}

// ---- Parameter dialog ----

ui::DialogTemplate targetMemoryParamDialogTemplate() {
    using namespace targetmem;
    ui::DialogTemplate t;
    t.templateId = 132;
    t.title = "Target Memoryアクセス試験パラメータ";
    t.width = 252;
    t.height = 172;
    t.proportionalFont = true;
    // The four bank boxes need consecutive ids, because the handlers below reach them as Bank0 +
    // bank.
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "処理", 7, 7, 70, 58},
        {ModeWrite, ControlKind::RadioButton, "ライト", 16, 20, 50, 10, ui::GroupStart},
        {ModeRead, ControlKind::RadioButton, "リード", 16, 34, 50, 10},
        {ModeCompare, ControlKind::RadioButton, "コンペア", 16, 48, 50, 10},
        {ui::kNoId, ControlKind::GroupBox, "バンク指定（コンペアのみ複数指定可）", 84, 7, 161, 30},
        {Bank0, ControlKind::CheckBox, "0", 94, 20, 28, 10},
        {Bank0 + 1, ControlKind::CheckBox, "1", 130, 20, 28, 10},
        {Bank0 + 2, ControlKind::CheckBox, "2", 166, 20, 28, 10},
        {Bank0 + 3, ControlKind::CheckBox, "3", 202, 20, 28, 10},
        {ui::kNoId, ControlKind::Static, "オフセット：", 86, 46, 52, 8},
        {Offset, ControlKind::Edit, "", 140, 44, 64, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 208, 46, 24, 8},
        {ui::kNoId, ControlKind::Static, "サイズ：", 86, 64, 52, 8},
        {Size, ControlKind::Edit, "", 140, 62, 64, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 208, 64, 24, 8},
        {ui::kNoId, ControlKind::Static, "ライトデータ：", 86, 82, 52, 8},
        {WriteData, ControlKind::Edit, "", 140, 80, 64, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 208, 82, 24, 8},
        {ui::kNoId, ControlKind::GroupBox, "説明", 7, 102, 238, 42},
        {ui::kNoId, ControlKind::Static, "コンペア時はBank毎にインクリメントしてFillする。", 14,
         114, 224, 8},
        {ui::kNoId, ControlKind::Static,
         "例：指定値=55H  Bank0は55HでFill Bank1は56HでFill Bank2は57Hで．．", 14, 128, 224, 8},
        {Settings, ControlKind::PushButton, "設定", 139, 151, 50, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 195, 151, 50, 14},
    };
    return t;
}

// Keeps a reference, so the parameter block must outlive the dialog.
TargetMemoryParamDialog::TargetMemoryParamDialog(TargetMemoryParams& params)
    : ui::Dialog(targetMemoryParamDialogTemplate()), params_(params) {}

void TargetMemoryParamDialog::onInitDialog() {
    using namespace targetmem;
    const TargetMemoryParams& p = params_;
    // A mode that is neither Write nor Compare is shown as Read, which is also how
    // TargetMemoryTest treats it.
    int modeId = p.mode == TargetMemoryWrite     ? ModeWrite
                 : p.mode == TargetMemoryCompare ? ModeCompare
                                                 : ModeRead;
    checkItem(ModeWrite, modeId == ModeWrite);
    checkItem(ModeRead, modeId == ModeRead);
    checkItem(ModeCompare, modeId == ModeCompare);
    // Bit n ticks box n, so 0x5 ticks banks 0 and 2.
    for (int bank = 0; bank < 4; ++bank) checkItem(Bank0 + bank, (p.bankSet >> bank) & 1u);
    setItemText(Offset, platform::formatHex(p.offset));
    setItemText(Size, platform::formatHex(p.size));
    setItemText(WriteData, platform::formatHex(p.fillByte));
}

// Only the 設定 branch calls store(), so edits that were not confirmed with it do not reach params_.
void TargetMemoryParamDialog::onCommand(int id, ui::Notify code) {
    using namespace targetmem;
    if (code != ui::Notify::Clicked) return;
    if (id == ModeCompare) {
        // The fields are only greyed: store() still parses and checks their text in this mode.
        enableItem(Offset, false);
        enableItem(Size, false);
    } else if (id == ModeWrite || id == ModeRead) {
        enableItem(Offset, true);
        enableItem(Size, true);
    } else if (id >= Bank0 && id <= Bank0 + 3) {
        // Outside Compare the boxes act like radio buttons: a click on bank 2 clears 0, 1 and 3.
        // Going from Compare to another mode does not clear ticks, so several can remain until
        // store() refuses them.
        if (!isChecked(ModeCompare))
            for (int other = Bank0; other <= Bank0 + 3; ++other)
                if (other != id) checkItem(other, false);
    } else if (id == Settings) {
        store();
    }
}

// Checks run first and the fields are assigned together at the end, so a refusal leaves the bank
// set, offset, size and fill byte as they were.
void TargetMemoryParamDialog::store() {
    using namespace targetmem;
    TargetMemoryParams& p = params_;
    auto refuse = [&](const char* text, const char* caption) {
        ui::messageBox(this, text, caption, ui::MB_OK | ui::MB_ICONSTOP);
    };

    // The mode is taken before any check, so a refusal below keeps the new mode.
    if (isChecked(ModeRead))
        p.mode = TargetMemoryRead;
    else if (isChecked(ModeWrite))
        p.mode = TargetMemoryWrite;
    else if (isChecked(ModeCompare))
        p.mode = TargetMemoryCompare;

    // Banks 0 and 3 give a set of 0x9 and a count of 2.
    uint32_t bankSet = 0;
    int ticked = 0;
    for (int bank = 0; bank < 4; ++bank)
        if (isChecked(Bank0 + bank)) {
            bankSet |= 1u << bank;
            ++ticked;
        }
    // No tick at all passes here; TargetMemoryTest answers that case for Write and Read.
    if (p.mode != TargetMemoryCompare && ticked > 1)
        return refuse("バンクの複数指定はできません。", kParamCaption);

    const uint32_t offset = platform::parseNumericEdit(itemText(Offset), 16);
    // The text is read as hex: "100" passes, while "102" is 258 and leaves a remainder of 2.
    if (offset % 4 != 0)
        return refuse("Offsetは4byteバウンダリで指定してください。", kParamCaption);

    const uint32_t size = platform::parseNumericEdit(itemText(Size), 16);
    if (size == 0) return refuse("サイズが０です。", kParamCaption);
    if (size % 4 != 0) return refuse("Sizeは4byte単位で指定してください。", kParamCaption);
    if (size > 0x100000) return refuse("ライト可能サイズはMAX 1MBです。", kParamCaption);

    // The sum is made in 64 bits because it can wrap in 32: offset 0xFFFFFFFC with size 4 would
    // become 0 and pass. A range that ends exactly at the end of the bank is accepted.
    if (uint64_t{offset} + size > kFrameMemoryBankSize)
        return refuse("指定したオフセットとサイズではフレームメモリ領域を超えてしまいます。",
                      "フレームメモリライト パラメータエラー");

    const uint32_t fill = platform::parseNumericEdit(itemText(WriteData), 16);
    p.bankSet = bankSet;
    p.offset = offset;
    p.size = size;
    // Only the low byte counts, so "155" is stored as 0x55.
    p.fillByte = static_cast<uint8_t>(fill & 0xFF);
}

// ---- Read result window ----

ui::DialogTemplate readResultDialogTemplate() {
    using namespace readresult;
    ui::DialogTemplate t;
    t.templateId = 133;
    t.title = "リード結果";
    t.width = 322;
    t.height = 276;
    t.fontPoints = 10;
    t.proportionalFont = false;  // fixed pitch, so the dump columns line up
    t.controls = {
        {Title, ControlKind::Edit, "", 7, 7, 230, 14, ui::ReadOnly},
        // Display only: the bytes that データ保存 writes are kept apart, so typing here
        // would change nothing but the picture.
        {Dump, ControlKind::Edit, "", 7, 26, 308, 222, ui::MultiLine | ui::VScroll | ui::ReadOnly},
        {Save, ControlKind::PushButton, "データ保存", 203, 255, 54, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 261, 255, 54, 14},
    };
    return t;
}

// The window holds no bytes itself and reads the area at each save, so the area must outlive it.
ReadResultDialog::ReadResultDialog(const MemoryArea& area)
    : ui::Dialog(readResultDialogTemplate()), area_(area) {}

void ReadResultDialog::prepareDumpStore() {
    // Sized for the largest read that TargetMemoryTest lets through.
    keepItemTextStore(readresult::Dump, hexdump::textSize(kReadBufferSize));
}

void ReadResultDialog::onCommand(int id, ui::Notify code) {
    if (id == readresult::Save && code == ui::Notify::Clicked) save();
}

void ReadResultDialog::save() {
    const TargetMemoryParams& p = area_.targetMemoryParams();
    const std::string name = readResultFileName(itemText(readresult::Title), p.offset, p.size);
    BrowseDirectory keep;
    auto chosen = ui::saveFileDialog(this, name, "*.*");
    // Cancelling ends quietly, with nothing written and no message.
    if (!chosen) return;
    keep.restore();
    // No reason is asked for, since the boxes show fixed texts. Only Written gets past the switch
    // to the success box.
    switch (writeReadResultFile(area_, *chosen)) {
        case ReadResultWrite::OpenFailed:
            ui::messageBox(this, "ファイルのオープンに失敗しました。", kSaveCaption,
                           ui::MB_OK | ui::MB_ICONSTOP);
            return;
        case ReadResultWrite::WriteFailed:
            // A short write (a full disk) must not end in the success box.
            ui::messageBox(this, "ファイルの書き込みに失敗しました。", kSaveCaption,
                           ui::MB_OK | ui::MB_ICONSTOP);
            return;
        case ReadResultWrite::Written:
            break;
    }
    ui::messageBox(this, "SAVE終了しました。", kSaveCaption, ui::MB_OK);
}
