/*
 * Lays out the loopback dialogs, moves parameters between their controls and the area, and shows
 * received and refilled banks in the loop image window. The parameter dialogs fill their controls
 * from the stored values on opening and write them back when 設定 is clicked. The image window gets
 * its updates from board threads: these queue a closure to the window thread, which drops it if
 * the window has since been closed, reopened or destroyed. The picture buffers are shared with the
 * image handler under the area's loop image mutex, while the controls are touched on the window
 * thread.
 */
#include "boardtests/loopback/loopback_dialogs.h"

#include <cstring>
#include <mutex>

#include "boardtests/loopback/loopback_area.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

using ui::ControlKind;
using ui::ControlLayout;

namespace {

// The same id as kSettings in the parameter loader, which clicks this button to store the values
// of a file.
constexpr int kSet = 1035;
constexpr int kStartBankCombo = 1102;
constexpr int kAllBanks = 1063;
constexpr int kBitUnit = 1051;

// One labelled edit of a parameter dialog: the label left of the edit, "(Hex)" after it.
void labelledEdit(std::vector<ControlLayout>& c, int id, const char* label, int x, int y,
                  bool hex = false) {
    // The right column's labels are narrower: the left column's "(Hex)" ends just before them.
    const int labelWidth = x > 150 ? 66 : 78;
    c.push_back({ui::kNoId, ControlKind::Static, label, x - labelWidth - 2, y + 3, labelWidth, 8});
    c.push_back({id, ControlKind::Edit, "", x, y, 40, 14});
    // In the left column, x = 88, this text spans 131 to 153, and the right column's labels begin
    // at 223 - 66 - 2 = 155. Moving either column needs both sums checked.
    if (hex) c.push_back({ui::kNoId, ControlKind::Static, "(Hex)", x + 43, y + 3, 22, 8});
}

// The index in this list is the stored bitUnit: 0, 1 and 2 stand for samples of 1, 2 and 4 bytes
// in the image test, so the order of the items must stay.
void fillBitUnits(ui::Dialog& d, int32_t selection) {
    for (const char* item : {"8Bit", "16Bit", "32Bit"}) d.addString(kBitUnit, item);
    d.setCurrentSelection(kBitUnit, selection);
}

// The edit ids are repeated as plain numbers in this dialog's onInitDialog and onCommand and in
// the loader's kCompareKeys; a changed id has to be changed in all of them.
ui::DialogTemplate loopCompareTemplate() {
    ui::DialogTemplate t;
    t.templateId = 146;
    t.title = "基板内ループバック試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)";
    t.width = 298;
    t.height = 240;
    t.proportionalFont = true;
    auto& c = t.controls;
    c.push_back({ui::kNoId, ControlKind::Static, "スタートバンク：", 15, 12, 60, 8});
    c.push_back(
        {kStartBankCombo, ControlKind::ComboBox, "スタートバンク：", 78, 10, 40, 90, ui::VScroll});
    c.push_back({kAllBanks, ControlKind::CheckBox, "全バンク(0-6)実行", 135, 11, 90, 10});
    c.push_back({ui::kNoId, ControlKind::GroupBox, "基板デバッグ用", 7, 30, 284, 180});
    labelledEdit(c, 1116, "ライン数(MAC)：", 88, 43);
    labelledEdit(c, 1117, "ライン数(DSP)：", 223, 43);
    labelledEdit(c, 1115, "ピクセル数(MAC)：", 88, 62);
    labelledEdit(c, 1111, "ピクセル数(DSP)：", 223, 62);
    c.push_back({ui::kNoId, ControlKind::Static, "ビット単位：", 8, 84, 78, 8});
    c.push_back({kBitUnit, ControlKind::ComboBox, "ビット単位：", 88, 81, 40, 60, ui::VScroll});
    labelledEdit(c, 1118, "H-D DMA転送サイズ：", 88, 100, true);
    labelledEdit(c, 1119, "L-D DMA転送サイス：", 88, 119, true);
    labelledEdit(c, 1029, "L-D DMAオフセット：", 223, 119, true);
    labelledEdit(c, 1112, "BankLoop回数：", 88, 138);
    labelledEdit(c, 1109, "ウェイト数(CLKOUT)：", 223, 146);
    labelledEdit(c, 1113, "BankRing回数：", 88, 157);
    labelledEdit(c, 1114, "RingDepth：", 88, 176);
    c.push_back({kSet, ControlKind::PushButton, "設定", 182, 218, 50, 14});
    c.push_back({ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 236, 218, 50, 14});
    return t;
}

// Ids differ in meaning from the compare dialog: 1119 is the start bank here and the L-D DMA size
// is 1031, while 1029 is the L-D DMA offset in both.
ui::DialogTemplate loopStreamTemplate() {
    ui::DialogTemplate t;
    t.templateId = 150;
    t.title = "基板内ループバック試験（ストリーミング機能）";
    t.width = 298;
    t.height = 223;
    t.proportionalFont = true;
    auto& c = t.controls;
    c.push_back({ui::kNoId, ControlKind::GroupBox, "基板デバッグ用", 7, 7, 284, 188});
    labelledEdit(c, 1116, "ライン数(MAC)：", 88, 23);
    labelledEdit(c, 1115, "ピクセル数(MAC)：", 88, 42);
    labelledEdit(c, 1117, "ライン数(DSP)：", 223, 23);
    labelledEdit(c, 1111, "ピクセル数(DSP)：", 223, 42);
    c.push_back({ui::kNoId, ControlKind::Static, "ビット単位：", 8, 64, 78, 8});
    c.push_back({kBitUnit, ControlKind::ComboBox, "ビット単位：", 88, 61, 40, 60, ui::VScroll});
    labelledEdit(c, 1118, "H-D DMA転送サイズ：", 88, 78, true);
    labelledEdit(c, 1031, "L-D DMA転送サイス：", 88, 97, true);
    labelledEdit(c, 1029, "L-D DMAオフセット：", 223, 97, true);
    labelledEdit(c, 1112, "BankLoop回数：", 88, 116);
    labelledEdit(c, 1109, "ウェイト数(CLKOUT)：", 223, 124);
    labelledEdit(c, 1113, "BankRing回数：", 88, 135);
    labelledEdit(c, 1114, "RingDepth：", 88, 154);
    labelledEdit(c, 1119, "StartBank：", 88, 173);
    c.push_back({kSet, ControlKind::PushButton, "設定", 182, 202, 50, 14});
    c.push_back({ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 236, 202, 50, 14});
    return t;
}

// Banks 0 to 3 fill the upper row and 4 to 6 the lower one, whose fourth column holds the free
// notification counts and the total. The position arrays are indexed by bank.
ui::DialogTemplate loopImageTemplate() {
    ui::DialogTemplate t;
    t.templateId = 143;
    t.title = "基板内ループバック試験（画像表示確認）";
    t.width = 551;
    t.height = 385;
    t.proportionalFont = true;
    auto& c = t.controls;
    const int px[] = {7, 147, 287, 427, 7, 147, 287};
    const int labelX[] = {31, 173, 311, 450, 31, 173, 311};
    const int countX[] = {73, 215, 353, 495, 73, 214, 351};
    for (int b = 0; b < 7; ++b) {
        const int y = b < 4 ? 23 : 203;
        const int textY = b < 4 ? 166 : 343;
        // The side given here is that of the surface loopPicture makes, which drawPicture copies
        // into this control.
        c.push_back({LoopImageDialog::kPictureIds[b], ControlKind::Frame, "", px[b], y, 115, 134,
                     ui::StyleNone, static_cast<int>(kLoopImageSide),
                     static_cast<int>(kLoopImageSide)});
        c.push_back({ui::kNoId, ControlKind::Static, "走査バンク" + std::to_string(b), labelX[b],
                     textY + 2, 40, 8});
        c.push_back(
            {LoopImageDialog::kCountIds[b], ControlKind::Edit, "", countX[b], textY, 15, 14});
        c.push_back({ui::kNoId, ControlKind::Static, "回", countX[b] + 18, textY + 2, 10, 8});
    }
    c.push_back({ui::kNoId, ControlKind::GroupBox, "空き通知による走査データセット回数", 427, 199,
                 119, 134});
    const int freeY[] = {214, 231, 247, 263, 279, 295, 312};
    for (int b = 0; b < 7; ++b) {
        c.push_back({ui::kNoId, ControlKind::Static, "Bank" + std::to_string(b) + "：", 443,
                     freeY[b] + 2, 26, 8});
        c.push_back(
            {LoopImageDialog::kFreeCountIds[b], ControlKind::Edit, "", 470, freeY[b], 40, 14});
        c.push_back({ui::kNoId, ControlKind::Static, "回", 513, freeY[b] + 2, 10, 8});
    }
    c.push_back({ui::kNoId, ControlKind::Static, "総表示回数：", 427, 343, 42, 8});
    c.push_back({LoopImageDialog::kTotalId, ControlKind::Edit, "", 470, 340, 40, 14});
    c.push_back({ui::kNoId, ControlKind::Static, "回", 513, 343, 10, 8});
    c.push_back({ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 494, 364, 50, 14});
    return t;
}

// The base must be the one onInitDialog formatted the edit with, 10 for formatDecimal and 16 for
// formatHex; otherwise pressing 設定 without an edit would change the value.
uint32_t editValue(const ui::Dialog& d, int id, int base) {
    return platform::parseNumericEdit(d.itemText(id), base);
}

}  // namespace

// Works on its arguments alone, so the image handler on a board thread and onPaint on the window
// thread can both call it. The pixels are one byte each, kLoopImageSide to a row, and index a
// colour table of four bytes an entry.
ui::Surface loopPicture(const uint8_t* pixels, const uint8_t* colourTable) {
    constexpr int side = static_cast<int>(kLoopImageSide);
    ui::Surface picture({side, side});
    // A bottom-up bitmap: its first row is the bottom line of the picture.
    picture.copyIndexed8(pixels, side, side, kLoopImageSide, colourTable, true);
    return picture;
}

// ---- LoopCompareParamDialog ----

LoopCompareParamDialog::LoopCompareParamDialog(LoopCompareParams& params)
    : ui::Dialog(loopCompareTemplate()), params_(params) {}

// With all banks selected the start bank combo is disabled but still shows the stored bank, so the
// choice is there again when the box is cleared.
void LoopCompareParamDialog::onInitDialog() {
    const LoopCompareParams& p = params_;
    for (int i = 0; i < 7; ++i) addString(kStartBankCombo, std::to_string(i));
    setCurrentSelection(kStartBankCombo, p.startBank);
    checkItem(kAllBanks, p.allBanks == 1);
    enableItem(kStartBankCombo, p.allBanks != 1);
    fillBitUnits(*this, p.bitUnit);
    setItemText(1116, platform::formatDecimal(p.linesMac));
    setItemText(1115, platform::formatDecimal(p.pixelsMac));
    setItemText(1117, platform::formatDecimal(p.linesDsp));
    setItemText(1111, platform::formatDecimal(p.pixelsDsp));
    setItemText(1118, platform::formatHex(p.hdDmaSize));
    setItemText(1119, platform::formatHex(p.ldDmaSize));
    setItemText(1029, platform::formatHex(p.ldDmaOffset));
    setItemText(1112, platform::formatDecimal(p.bankLoop));
    setItemText(1113, platform::formatDecimal(p.bankRing));
    setItemText(1114, platform::formatDecimal(p.ringDepth));
    setItemText(1109, platform::formatDecimal(p.waitCount));
}

// The check box takes effect at once, since it also enables or disables the start bank combo.
// Everything else waits for 設定, so closing the dialog without it drops the typed values.
void LoopCompareParamDialog::onCommand(int id, ui::Notify code) {
    if (code != ui::Notify::Clicked) return;
    LoopCompareParams& p = params_;
    if (id == kAllBanks) {
        p.allBanks = isChecked(kAllBanks) ? 1 : 0;
        enableItem(kStartBankCombo, p.allBanks != 1);
    } else if (id == kSet) {
        p.startBank = currentSelection(kStartBankCombo);
        p.allBanks = isChecked(kAllBanks) ? 1 : 0;
        p.bitUnit = currentSelection(kBitUnit);
        p.linesMac = editValue(*this, 1116, 10);
        p.pixelsMac = editValue(*this, 1115, 10);
        p.linesDsp = editValue(*this, 1117, 10);
        p.pixelsDsp = editValue(*this, 1111, 10);
        p.hdDmaSize = editValue(*this, 1118, 16);
        p.ldDmaSize = editValue(*this, 1119, 16);
        p.ldDmaOffset = editValue(*this, 1029, 16);
        p.bankLoop = editValue(*this, 1112, 10);
        p.bankRing = editValue(*this, 1113, 10);
        p.ringDepth = editValue(*this, 1114, 10);
        p.waitCount = editValue(*this, 1109, 10);
    }
}

// ---- LoopStreamParamDialog ----

LoopStreamParamDialog::LoopStreamParamDialog(LoopbackArea& area)
    : ui::Dialog(loopStreamTemplate()), area_(area) {}

// The L-D DMA size, its offset and the CLKOUT wait come from the area itself, not from the stream
// block.
void LoopStreamParamDialog::onInitDialog() {
    const LoopStreamParams& p = area_.loopStreamParams();
    fillBitUnits(*this, p.bitUnit);
    setItemText(1116, platform::formatDecimal(p.linesMac));
    setItemText(1115, platform::formatDecimal(p.pixelsMac));
    setItemText(1117, platform::formatDecimal(p.linesDsp));
    setItemText(1111, platform::formatDecimal(p.pixelsDsp));
    setItemText(1118, platform::formatHex(p.hdDmaSize));
    setItemText(1031, platform::formatHex(area_.streamLdDmaSize()));
    setItemText(1029, platform::formatHex(area_.streamLdDmaOffset()));
    setItemText(1112, platform::formatDecimal(p.bankLoop));
    setItemText(1109, platform::formatDecimal(area_.clkoutWait()));
    setItemText(1113, platform::formatDecimal(p.bankRing));
    setItemText(1114, platform::formatDecimal(p.ringDepth));
    setItemText(1119, platform::formatDecimal(p.startBank));
}

// Both limits are checked before the first store, so a refused click leaves every stored value as
// it was and the typed text in place. The parameter loader recognises a refusal by the message box
// and tells the two apart by the size message's text, so that text must match there.
void LoopStreamParamDialog::onCommand(int id, ui::Notify code) {
    if (id != kSet || code != ui::Notify::Clicked) return;
    const uint32_t ldDmaSize = editValue(*this, 1031, 16);
    // Exactly 0x800000, the 8 MB of a bank's scan area, is still accepted.
    if (ldDmaSize > 0x800000) {
        ui::messageBox(this, "サイズエラーです。", "パラメータエラー", ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    const uint32_t ldDmaOffset = editValue(*this, 1029, 16);
    // An offset of exactly 0x800000 passes too; placeImage then copies nothing, as no byte of the
    // bank's area is left after it.
    if (ldDmaOffset > 0x800000) {
        ui::messageBox(this, "オフセットエラーです。", "パラメータエラー",
                       ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    LoopStreamParams& p = area_.loopStreamParams();
    p.bitUnit = currentSelection(kBitUnit);
    p.linesMac = editValue(*this, 1116, 10);
    p.pixelsMac = editValue(*this, 1115, 10);
    p.linesDsp = editValue(*this, 1117, 10);
    p.pixelsDsp = editValue(*this, 1111, 10);
    p.hdDmaSize = editValue(*this, 1118, 16);
    p.bankLoop = editValue(*this, 1112, 10);
    p.bankRing = editValue(*this, 1113, 10);
    p.ringDepth = editValue(*this, 1114, 10);
    p.startBank = editValue(*this, 1119, 10);
    // endBank is one past the last bank shown: the image handler wraps when its bank reaches it.
    // Start bank 2 with depth 3 gives 5, so banks 2 to 4 are shown; start bank 5 with depth 4
    // gives 9, cut to 7 because there are seven banks.
    const uint32_t sum = p.startBank + p.ringDepth;
    p.endBank = sum <= 7 ? sum : 7;
    // The image test ends when this many images have arrived. The default depth 7, loop 5 and ring
    // 100 give 3500.
    p.totalImages = p.ringDepth * p.bankLoop * p.bankRing;
    area_.setClkoutWait(editValue(*this, 1109, 10));
    area_.setStreamLdDma(ldDmaSize, ldDmaOffset);
}

// ---- LoopImageDialog ----

LoopImageDialog::LoopImageDialog(LoopbackArea& area)
    : ui::Dialog(loopImageTemplate()), area_(area) {}

// Ends the life token before the other members go, so an update still queued finds its weak
// pointer expired and does not touch this object.
LoopImageDialog::~LoopImageDialog() { life_.reset(); }

// Prepares a fresh window for each opening. A buffer that could not be allocated stays empty,
// which the image handler and onPaint both test before copying. The test sets the display counters
// again when it starts.
void LoopImageDialog::onInitDialog() {
    displayRepeat = 1;
    displayBank = 0;
    displayTotal = 0;
    for (auto& image : bankImages) image = platform::ZeroBuffer::allocate(kLoopImageBytes);
    // Updates queued for an earlier opening carry the old number and are dropped, so they cannot
    // write old counts into the new window.
    ++generation_;
    // Set last, because the image handler takes this flag as leave to use the buffers and counters
    // prepared above.
    windowOpen_ = true;
}

void LoopImageDialog::closeWindow() {
    // No further image is routed here and the free notification answer stops.
    area_.stopLoopImages();
}

// The route is cleared before finish, so that new images are already turned away when the window
// is torn down.
void LoopImageDialog::onOk() {
    closeWindow();
    finish(ui::IDOK);
}

void LoopImageDialog::onClose() {
    closeWindow();
    finish(ui::IDCANCEL);
}

void LoopImageDialog::onDestroy() {
    // Cleared before the mutex is taken: a handler that gets the mutex after this function sees
    // the window gone and returns before it reaches the released buffers.
    windowOpen_ = false;
    // A handler that is running finishes first. It never waits for this thread (its window
    // updates are queued), so the wait is one handler's copy at most.
    std::unique_lock<std::mutex> guard;
    // The guard is declared outside the if so that it holds until the buffers are released.
    // Outside the session the mutex is null and the release goes ahead without a lock.
    if (std::mutex* m = area_.loopImageMutex()) guard = std::unique_lock(*m);
    for (auto& image : bankImages) image.release();
}

// Window thread only, as it writes to a control's surface. The bank must be 0 to 6, which both
// callers ensure. A null picture or a control without a surface leaves the display unchanged.
void LoopImageDialog::drawPicture(int bank, const ui::Surface& picture) {
    const int id = kPictureIds[bank];
    ui::Surface& surface = this->surface(id);
    if (surface.isNull() || picture.isNull()) return;
    surface.copyFrom(picture);
    updateSurface(id);
}

// Called by the image handler on a board thread while it holds the loop image mutex, so it must
// queue and return: waiting for the window thread here could deadlock with onDestroy or onPaint,
// which wait for that mutex. The picture is moved into the closure, so drawing it later needs no
// lock.
void LoopImageDialog::postImage(uint8_t bank, ui::Surface picture, std::optional<uint32_t> count,
                                uint32_t total) {
    std::weak_ptr<int> life = life_;
    // Taken now rather than when the closure runs, so that it names the opening the image belongs
    // to.
    const uint64_t generation = generation_.load();
    ui::postToWindowThread(
        [this, life, generation, bank, picture = std::move(picture), count, total] {
            // The life test has to come first, since generation_ and isOpen() belong to the object
            // that may be gone. The generation then rejects a window that was closed and opened
            // again, and isOpen() one that is closed.
            if (life.expired() || generation != generation_.load() || !isOpen()) return;
            if (bank < 7) {
                drawPicture(bank, picture);
                if (count) setItemText(kCountIds[bank], platform::formatDecimal(*count));
            }
            setItemText(kTotalId, platform::formatDecimal(total));
        });
}

// Called from the free notification answer, which does not hold the loop image mutex, so it passes
// only numbers and leaves the picture buffers alone. A bank of 7 or more would index past
// kFreeCountIds.
void LoopImageDialog::postFreeCount(uint32_t bank, uint32_t count) {
    if (bank >= 7) return;
    std::weak_ptr<int> life = life_;
    const uint64_t generation = generation_.load();
    ui::postToWindowThread([this, life, generation, bank, count] {
        // Same order as in postImage: the object must be known to live before its members are
        // read.
        if (life.expired() || generation != generation_.load() || !isOpen()) return;
        setItemText(kFreeCountIds[bank], platform::formatDecimal(count));
    });
}

// Rebuilds the pictures from the bank buffers, not from what the controls last showed, and with
// its own two-colour table in place of the palette the image handler draws with.
void LoopImageDialog::onPaint() {
    // The repaint colour table: pixel value 1 white, every other value black.
    uint8_t repaintTable[1024] = {};
    // A table entry takes four bytes, so pixel value 1 starts at byte 4, and its three colour
    // bytes are set to 255.
    repaintTable[4] = repaintTable[5] = repaintTable[6] = 255;
    // One bitmap serves the seven pictures, so a bank without a buffer shows the bank
    // drawn before it.
    uint8_t bitmap[kLoopImageBytes] = {};
    // The finished pictures are collected here so that the mutex can be given back before any
    // drawing; a board thread with a new image then waits for the copying and conversion only.
    std::array<ui::Surface, 7> pictures;
    {
        std::unique_lock<std::mutex> guard;
        if (std::mutex* m = area_.loopImageMutex()) guard = std::unique_lock(*m);
        for (int i = 0; i < 7; ++i) {
            // Bank 0 has no bank before it, so without a buffer it shows the zeroed bitmap, which
            // the table turns black.
            if (bankImages[i]) std::memcpy(bitmap, bankImages[i].data(), kLoopImageBytes);
            pictures[i] = loopPicture(bitmap, repaintTable);
        }
    }
    for (int i = 0; i < 7; ++i) drawPicture(i, pictures[i]);
}
