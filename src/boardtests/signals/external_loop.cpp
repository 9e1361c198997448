/*
 * Sends a 512-step ramp out through a scan bank and judges the A/D line that comes back. The test
 * sets up the board and DSP, turns on routing, starts the loop and waits; meanwhile the image
 * handler, on a board thread, splits the line into two converters, checks it, leaves the verdict
 * in notifyResult and sets the done event. The samples live in the graph window's store, which
 * adMutex_ guards, and curves reach the window as posted work. Parameters come from a small
 * dialog, which loading from a file also drives.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "boardlib/result_codes.h"
#include "boardtests/mailbox.h"
#include "boardtests/notification_wait.h"
#include "boardtests/signals/external_loop_area.h"
#include "boardtests/signals/signal_tests.h"
#include "boardtests/test_context.h"
#include "diagnosis/diagnosis.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"
#include "ui/headless_backend.h"
#include "ui/window_thread.h"

using namespace adwin;
using ui::ControlKind;

namespace {

constexpr uint32_t kRampEntries = 512;
// Each ramp entry is two 16-bit words, so the scan data is 512 * 4 = 2048 bytes.
constexpr uint32_t kRampBytes = kRampEntries * 4;
constexpr uint32_t kWaitMs = 10000;
// Shared by the dialog and loadParams; the range in the text must agree with their tests against
// 10.
constexpr const char* kToleranceRefused = "許容誤差の有効値：0-10";

struct CheckPoint {
    int pixel;
    int reference;
};
// The references rise by 40 counts every 128 pixels: 40, 80, 120, 160. The last point is 511
// because that is the final index of a 512-pixel line. Keep them in pixel order, which
// AdFailingCheckPoints passes on to its caller.
constexpr CheckPoint kBandPoints[] = {{128, 0x28}, {256, 0x50}, {384, 0x78}, {511, 0xA0}};
// Pixel 0 is judged apart from the band: 0 to 3 pass and 4 fails, whatever tolerance is set.
constexpr int kZeroLevelLimit = 3;

// Reports one failing point, with the pixel in decimal and the sample and reference in hex.
void appendToleranceLine(TestContext& context, int converter, int pixel, int sample,
                         int reference) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "A/D%d 許容誤差オーバー：Pixelポイント=%d、A/D値生データ=%xH、基準値=%xH\r\n",
                  converter, pixel, sample, reference);
    context.appendLog(line);
}

ui::DialogTemplate connectorLoopTemplate() {
    ui::DialogTemplate t;
    t.templateId = 148;
    t.title = "コネクタループバック試験";
    t.width = 160;
    t.height = 74;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "実行バンク：", 10, 12, 48, 8},
        {BankList, ControlKind::ComboBox, "", 62, 10, 36, 90, ui::Editable | ui::VScroll},
        {ui::kNoId, ControlKind::Static, "許容誤差：", 10, 32, 48, 8},
        {ToleranceEdit, ControlKind::Edit, "", 62, 30, 36, 12},
        {ui::kNoId, ControlKind::Static, "(%)", 102, 32, 16, 8},
        {Settings, ControlKind::PushButton, "設定", 30, 52, 44, 14},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 86, 52, 44, 14},
    };
    return t;
}

// Builds the position prefix of a parameter error, in the form file:line: problem.
std::string locate(const platform::IniFile& file, const platform::IniEntry& e,
                   const std::string& problem) {
    return file.fileName() + ":" + std::to_string(e.line) + ": " + problem;
}

}  // namespace

// ---- コネクタループバック試験 ----

ConnectorLoopParamDialog::ConnectorLoopParamDialog(ConnectorLoopParams& params)
    : ui::Dialog(connectorLoopTemplate()), params_(params) {}

// Banks are added in ascending order from 0, so a list index is also the bank number. The
// selection here and the value stored by onCommand both rely on that.
void ConnectorLoopParamDialog::onInitDialog() {
    const ConnectorLoopParams params = params_;
    for (int bank = 0; bank < kScanBankCount; ++bank)
        addString(BankList, platform::formatDecimal(bank));
    setCurrentSelection(BankList, params.bank);
    setItemText(ToleranceEdit, platform::formatDecimal(params.tolerancePercent));
}

// Values reach the parameter block only through the 設定 button. The bank is stored before the
// tolerance is judged, so a refused tolerance keeps its old value while the bank selection stands.
void ConnectorLoopParamDialog::onCommand(int id, ui::Notify code) {
    if (id != Settings || code != ui::Notify::Clicked) return;
    params_.bank = currentSelection(BankList);
    uint32_t tolerance = platform::parseNumericEdit(itemText(ToleranceEdit), 10);
    // The value is unsigned, so one test covers the range: 10 is accepted, 11 is refused.
    if (tolerance > 10) {
        ui::messageBox(this, kToleranceRefused, "パラメータエラー", ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    params_.tolerancePercent = tolerance;
}

// ---- The test ----

int32_t ExternalLoopTest(TestContext& context, ExternalLoopArea& area) {
    return area.runExternalLoopTest(context);
}

// Runs on the worker thread. Each setup step must succeed before the next, except the loop
// operands, and a failing step returns its own code. Once the loop has started, the return value
// is whatever notifyResult holds after the wait.
int32_t ExternalLoopArea::runExternalLoopTest(TestContext& context) {
    if (!context.testDoneEvent() || !context.cancelEvent()) {
        context.appendLog("内部エラーが発生しました。\r\n");
        return RESULT_EVENT_MISSING;
    }
    BoardLibrary& board = context.board();
    const BoardHandle h = context.boardHandle();
    const int32_t bank = connectorLoopParams_.bank;
    // The bank list is editable, so its selection may be none; the per-bank tables have
    // seven entries only.
    if (bank < 0 || bank >= kScanBankCount) {
        char line[96];
        std::snprintf(line, sizeof line, "実行バンクの指定が不正です。(BankNo=%d)\r\n", bank);
        context.appendLog(line);
        return RESULT_INVALID_ARGUMENT;
    }
    const auto bankNo = static_cast<uint32_t>(bank);

    int32_t rc = board.BoardSetStreamBuffer(h, bankNo, 1, 1, 1);
    if (rc != 0) {
        context.appendLog("Stream Buffer情報セットエラー\r\n");
        return rc;
    }

    uint8_t* ramp = context.scanBankHostAddress(bank);
    if (!ramp) {
        context.appendLog("内部エラーが発生しました。\r\n");
        return RESULT_EVENT_MISSING;
    }
    // Words climb from 0x8000 in steps of 64: entry 128 is 0xA000 and entry 511 is 0xFFC0, so the
    // ramp stays within 16 bits. More entries or a larger step would wrap it.
    for (uint32_t i = 0; i < kRampEntries; ++i) {
        const uint16_t word = static_cast<uint16_t>(0x8000 + 64 * i);
        uint8_t* entry = ramp + 4 * i;
        // The same word fills both halves of the entry, low byte first; entry 128 is the bytes 00
        // A0 00 A0. The handler accordingly holds both converters to the same references.
        entry[0] = entry[2] = static_cast<uint8_t>(word & 0xFF);
        entry[1] = entry[3] = static_cast<uint8_t>(word >> 8);
    }

    // The length is handed over only after the ramp is complete in the bank's memory.
    rc = board.BoardSetScanData(h, bankNo, kRampBytes);
    if (rc != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "走査データセットエラー(BankNo=%d)\r\n", bank);
        context.appendLog(line);
        return rc;
    }

    // The operands' results are not examined: a failure shows the mailbox's own line.
    const std::pair<uint32_t, uint32_t> operands[] = {
        {DSP_LOOP_PIXELS, 512},  {DSP_LOOP_LINES, 1},      {DSP_LOOP_WIDTH, 1},
        {DSP_LOOP_BANK, bankNo}, {DSP_LOOP_RING_DEPTH, 1}, {DSP_LOOP_BANK_LOOP, 1},
        {DSP_LOOP_BANK_RING, 1}, {DSP_LOOP_WAIT, 16000},
    };
    for (auto [address, value] : operands) MailboxWrite(context, address, value);

    struct RegisterStep {
        uint32_t offset, value;
        const char* line;
    };
    const RegisterStep registers[] = {
        {0x44, 0x10200, "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        {0x88, 0x10200, "レジスタライトが失敗しました。(MAC L-UDTCSR)\r\n"},
        {0x114, 0x10200, "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
        {0x50, 0, "レジスタライトが失敗しました。(MAC L-DDOASR)\r\n"},
        {0x54, 0x800, "レジスタライトが失敗しました。(MAC L-DDTCSR)\r\n"},
    };
    // Each step carries its own log line, so the message names the register that failed; later
    // registers are then left unwritten.
    for (const auto& step : registers) {
        rc = board.BoardWriteRegister(h, step.offset, step.value);
        if (rc != 0) {
            context.appendLog(step.line);
            return rc;
        }
    }

    rc = board.BoardClearImageRequests(h);
    if (rc != 0) {
        context.appendLog("画像データ取得要求クリアが失敗しました。\r\n");
        return rc;
    }
    rc = board.BoardRequestImage(h, 0, 0);
    if (rc != 0) {
        context.replaceLog("画像データ取得要求が失敗しました。");
        return rc;
    }
    rc = PrepareScan(context, 2, 0, 2, 1);
    if (rc != 0) return rc;

    // Routing must be on before the start command, because the line can arrive on a board thread
    // before MailboxWrite returns and would otherwise not be dispatched to the handler.
    routeAdLines();
    rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_EXTERNAL_LOOP);
    if (rc != 0) {
        context.appendLog("基板外ループ起動エラー\r\n");
        stopAdLines();
        return rc;
    }

    WaitForNotification(context, kWaitMs, "A/Dデータを待っています");
    // Routing goes off before the verdict is read, so no further lines are asked for once the wait
    // is over.
    stopAdLines();
    return context.notifyResult();
}

// Applies the handler's limits to one converter's line; change both together. Samples must hold
// 512 values. The band edges pass: a tolerance of 5 gives 5 * 255 / 100 = 12, so pixel 128 accepts
// 28 to 52 and pixel 511 accepts 148 to 172.
std::vector<int> AdFailingCheckPoints(const uint8_t* samples, int64_t band) {
    std::vector<int> failing;
    if (samples[0] > kZeroLevelLimit) failing.push_back(0);
    for (const auto& point : kBandPoints) {
        int64_t sample = samples[point.pixel];
        if (sample < point.reference - band || sample > point.reference + band)
            failing.push_back(point.pixel);
    }
    return failing;
}

// Stores the line, posts the curves, judges both converters and records their fits, in that order,
// then signals the test. The four leading arguments are not used.
void ExternalLoopArea::ExternalLoopImageHandler(uint32_t, uint32_t, uint32_t, uint32_t,
                                                const uint8_t* image) {
    // The mutex exists from the window's opening until teardown, which resets it only after
    // BoardClose has joined the board threads: a handler never sees it go while it runs.
    if (!adMutex_) return;
    // The verdict starts at 0 and the checks below only ever raise it to RESULT_OUT_OF_TOLERANCE,
    // so one good point cannot hide an earlier bad one.
    context_.notifyResult() = 0;
    const int64_t band = AdToleranceBand(connectorLoopParams_.tolerancePercent);
    AdGraphDialog& graph = adGraphDialog_;

    // Held from the test for a store until the fits are done, because ad1 and ad2 are bare
    // pointers into memory that the window's close frees.
    std::unique_lock guard(*adMutex_);
    if (!graph.ad1Samples || !graph.ad2Samples || !image) return;  // the window was closed
    uint8_t* ad1 = graph.ad1Samples.get();
    uint8_t* ad2 = graph.ad2Samples.get();
    for (int i = 0; i < kAdLinePixels; ++i) {
        // The two converters alternate byte by byte: image[0] and image[1] are pixel 0 of A/D1 and
        // A/D2, image[1022] and image[1023] are pixel 511. The image must therefore hold 1024
        // bytes.
        ad1[i] = image[2 * i];
        ad2[i] = image[2 * i + 1];
    }

    // The curves go to the window thread with a copy of the line. Posting never waits, so
    // the mutex (which the window's close takes) is never held while the window thread is
    // awaited; queued work runs in order, so the curves are up before the run's next
    // window update.
    struct Line {
        std::array<uint8_t, kAdLinePixels> ad1, ad2;
    };
    // Shared ownership keeps the copy alive until the posted work has run, even if the store has
    // been freed by then.
    auto line = std::make_shared<Line>();
    std::memcpy(line->ad1.data(), ad1, kAdLinePixels);
    std::memcpy(line->ad2.data(), ad2, kAdLinePixels);
    std::weak_ptr<int> alive = externalLoopAlive_;
    uint32_t serial = graph.openSerial();
    ui::postToWindowThread([alive, dialog = &graph, serial, line] {
        // This test must come first: dialog is a bare pointer into the area, so nothing may be
        // read through it until the area is known to exist.
        if (!alive.lock()) return;
        if (dialog->isOpen() && dialog->openSerial() == serial)
            dialog->drawCurves(line->ad1.data(), line->ad2.data());
    });
    // Set only after both lines are in the store; SaveAdFiles refuses to write until it is 1.
    graph.samplesValid = 1;

    if (ad1[0] > kZeroLevelLimit) {
        appendToleranceLine(context_, 1, 0, ad1[0], 0);
        context_.notifyResult() = RESULT_OUT_OF_TOLERANCE;
    }
    if (ad2[0] > kZeroLevelLimit) {
        appendToleranceLine(context_, 2, 0, ad2[0], 0);
        context_.notifyResult() = RESULT_OUT_OF_TOLERANCE;
    }
    // Failures do not stop the loop, so the log lists every bad point, by pixel and then A/D1
    // before A/D2.
    for (const auto& point : kBandPoints) {
        const uint8_t* converters[] = {ad1, ad2};
        for (int c = 0; c < 2; ++c) {
            int64_t sample = converters[c][point.pixel];
            if (sample < point.reference - band || sample > point.reference + band) {
                appendToleranceLine(context_, c + 1, point.pixel, static_cast<int>(sample),
                                    point.reference);
                context_.notifyResult() = RESULT_OUT_OF_TOLERANCE;
            }
        }
    }
    // Well under a millisecond for the two lines; the test reads it after its wait.
    const int fitBand = static_cast<int>(std::clamp<int64_t>(band, -1000, 1000));
    // Taken while the sample mutex is still held, since the fits read the store. Code that needs
    // both locks must take them in this order to avoid a deadlock.
    std::lock_guard kept(context_.diagnosisLock());
    context_.testDiagnosis().converters = {diagnosis::fitConverter(1, ad1, kAdLinePixels, fitBand),
                                           diagnosis::fitConverter(2, ad2, kAdLinePixels, fitBand)};
    guard.unlock();
    // Signalled last, so the samples, the verdict and the fits are complete when the test wakes.
    if (context_.testDoneEvent()) context_.testDoneEvent()->set();
}

// Needs an open graph window that has received a line. Writing stops at the first failure, so
// AD1.dat stays in place when AD2.dat fails; error is set only when the result is false.
bool SaveAdFiles(const ExternalLoopArea& area, const std::string& dir, std::string& error) {
    const AdGraphDialog& graph = area.adGraphDialog();
    if (!graph.ad1Samples || !graph.ad2Samples || graph.samplesValid != 1) {
        error = "no A/D line has been received";
        return false;
    }
    const std::pair<const char*, const uint8_t*> files[] = {{"AD1.dat", graph.ad1Samples.get()},
                                                            {"AD2.dat", graph.ad2Samples.get()}};
    for (auto [name, samples] : files) {
        std::string path = platform::joinPath(dir, name);
        std::string reason;
        AdFileResult result = WriteAdFile(path, samples, &reason);
        if (result != AdFileResult::Written) {
            error = (result == AdFileResult::OpenFailed ? "cannot create " : "cannot write ") +
                    path + " (" + reason + ")";
            return false;
        }
    }
    return true;
}

// ---- The area ----

ui::Dialog* ExternalLoopArea::parameterDialog(int catalogueIndex) {
    // Null for any other index means the entry has no parameter dialog in this area.
    return catalogueIndex == 5 ? &connectorLoopParamDialog_ : nullptr;
}

ui::Dialog* ExternalLoopArea::viewer(int viewer) { return viewer == 3 ? &adGraphDialog_ : nullptr; }

// Drives a temporary dialog bound to the live parameter block, as if an operator had typed the
// values. It returns false with a located message when a value is refused.
bool ExternalLoopArea::loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error) {
    platform::IniEntry* bank = file.take("ConnectorLoopParams", "bank");
    platform::IniEntry* tolerance = file.take("ConnectorLoopParams", "tolerancePercent");
    if (!bank && !tolerance) return true;

    // The values go through the dialog, so a refusal is the operator's refusal.
    ConnectorLoopParamDialog dialog(connectorLoopParams_);
    // Creating the dialog fills its controls from the current block, so a key that is not given
    // keeps its present value when 設定 is clicked.
    dialog.create(&parent);
    if (bank) {
        auto n = platform::parseStrictUint(bank->value);
        // The bank is checked here because the dialog has no refusal for it. Comparing as unsigned
        // before the cast keeps a huge number from turning into a negative index.
        if (!n || *n >= static_cast<uint32_t>(kScanBankCount)) {
            error = locate(file, *bank, "bank takes a scan bank number from 0 to 6");
            dialog.destroy();
            return false;
        }
        dialog.userSelect(BankList, static_cast<int>(*n));
    }
    if (tolerance) {
        // Numbers become the decimal text the edit takes; other text is typed as it stands.
        auto n = platform::parseStrictUint(tolerance->value);
        dialog.userType(ToleranceEdit, n ? platform::formatDecimal(*n) : tolerance->value);
    }
    // The headless backend records message boxes, so a refusal shows as a count that grew during
    // the click. Taking the count first keeps earlier boxes from being mistaken for this one.
    auto* headless = dynamic_cast<ui::HeadlessBackend*>(&ui::backend());
    std::size_t boxesBefore = headless ? headless->boxes().size() : 0;
    uint32_t before = connectorLoopParams_.tolerancePercent;
    // Read before the click and the destroy, while the edit still holds the text that was entered.
    uint32_t typed = platform::parseNumericEdit(dialog.itemText(ToleranceEdit), 10);
    dialog.userClick(Settings);
    dialog.destroy();
    // The refusal is about the tolerance: its line, or the bank's when only the bank is given.
    platform::IniEntry& about = tolerance ? *tolerance : *bank;
    if (headless && headless->boxes().size() > boxesBefore) {
        error = locate(file, about, headless->boxes().back().text);
        return false;
    }
    // Without recorded boxes the refusal is inferred: if 12 was typed and the stored tolerance is
    // still 5 after the click, the dialog turned it down.
    if (!headless && typed > 10 && connectorLoopParams_.tolerancePercent == before) {
        error = locate(file, about, kToleranceRefused);
        return false;
    }
    return true;
}

// Reports the stored values under the same names that loadParams takes; bank can be -1 here.
void ExternalLoopArea::reportParams(platform::Json& json) const {
    {
        platform::Json& block = json["ConnectorLoopParams"];
        block["bank"] = connectorLoopParams_.bank;
        block["tolerancePercent"] = connectorLoopParams_.tolerancePercent;
    }
}
