/*
 * Checks the transfer from host memory to the board's scan banks and holds the dialog that edits
 * its parameters. HdDmaTest puts a pattern or a file's data into the host area of each selected
 * bank, has the library transfer every one of them, then reads the banks back one by one and
 * compares them with the same host areas. The host areas therefore serve as both source and
 * expected data and must not change in between. The dialog works on the same HdDmaParams block
 * through a reference, so what it stores is what the next run uses.
 */
#include "boardtests/memory/hd_dma.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardlib/result_codes.h"
#include "boardtests/memory/browse_directory.h"
#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/memory_area.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/test_context.h"
#include "diagnosis/diagnosis.h"
#include "platform/buffer.h"
#include "platform/file_read.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"

using ui::ControlKind;

namespace {

// Besides heading the dialog's message boxes, this caption ends up in the error text that
// DialogDriver::apply builds when a parameter file is refused.
constexpr const char* kParamCaption = "パラメータエラー";

// Bit n stands for bank n: a bankSet of 0x05 selects banks 0 and 2.
bool selected(uint32_t bankSet, int bank) { return (bankSet >> bank) & 1u; }

// Reads up to `limit` bytes from the start of the file; a failed read just ends early.
std::size_t readUpTo(int fd, uint8_t* into, std::size_t limit) {
    // One read may deliver less than asked, so the loop goes on until the limit or the end of the
    // file. An interrupted read (EINTR) is repeated and does not count as the end.
    std::size_t n = 0;
    while (n < limit) {
        ssize_t got = ::read(fd, into + n, limit - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    return n;
}

// The log names a bank's first difference only; the diagnosis goes over all of the bank's
// bytes, which are in hand already, and looks at what the neighbours one address bit away
// should have held.
void diagnoseScanBank(TestContext& context, int bank, const uint8_t* read, const uint8_t* expected,
                      uint32_t size, uint32_t firstDifference) {
    // The caller passes the offset of a difference it has already found, and both buffers must
    // hold size bytes. One tally is added per differing bank.
    diagnosis::TestDiagnosis& d = context.testDiagnosis();
    d.compareAreaBytes = size;
    diagnosis::DataCompareTally& tally = d.compares.emplace_back();
    tally.area = "scan bank " + std::to_string(bank);
    tally.areaIndex = static_cast<uint32_t>(bank);
    // A "word" of the tally is one byte here, so the byte count goes in undivided.
    tally.comparedWords = size;
    tally.loggedMismatches = 1;
    // Answers what offset `at` should hold. A neighbour at or past size was not compared, so it
    // gets false and value stays untouched.
    auto expectedAt = [&](uint32_t at, uint32_t& value) {
        if (at >= size) return false;
        value = expected[at];
        return true;
    };
    // Everything before firstDifference is known to be equal, so counting can start there.
    for (uint32_t j = firstDifference; j < size; ++j)
        if (read[j] != expected[j])
            tally.addWithNeighbours(j, expected[j], read[j], size, expectedAt);
}

}  // namespace

// Returns 0 when nothing failed, otherwise a library code, errno, RESULT_OUT_OF_MEMORY or
// RESULT_DATA_MISMATCH. A mismatch does not end the run: the remaining banks are still compared. A
// failed read does end it, and its code replaces an earlier mismatch.
int32_t HdDmaTest(TestContext& context, MemoryArea& area) {
    const HdDmaParams& params = area.hdDmaParams();
    BoardLibrary& board = context.board();
    const BoardHandle handle = context.boardHandle();
    // Each scan bank owns 8 MB of its host area; a larger size must not spill into the next
    // bank's data (the library refuses the transfer itself).
    const std::size_t hostBytes = std::min<uint32_t>(params.transferSize, kScanBankSize);

    if (params.dataSource == 1) {
        // The value moves on per selected bank, not per bank number: with fillByte 0x55 and
        // bankSet 0x05, bank 0 gets 0x55 and bank 2 gets 0x56. After 0xFF it wraps to 0x00.
        // Differing values let data that landed in the wrong bank show up in the compare.
        uint8_t p = params.fillByte;
        for (int bank = 0; bank < kScanBankCount; ++bank) {
            if (!selected(params.bankSet, bank)) continue;
            if (uint8_t* host = context.scanBankHostAddress(bank)) std::memset(host, p, hostBytes);
            ++p;
        }
    } else {
        int fd = platform::openForReading(params.dataFilePath);
        if (fd < 0) {
            // errno is saved first because the log call may change it.
            int32_t code = errno;
            context.replaceLog("データファイルが開けません\r\n");
            return code;
        }
        uint8_t* fileData = area.reserveHdDmaWork(kScanBankSize);
        if (!fileData) {
            ::close(fd);
            context.appendLog("作業用メモリが確保できません。\r\n");
            return RESULT_OUT_OF_MEMORY;
        }
        // The file is read up to a full bank whatever transferSize says. If it is shorter, the
        // host bytes after its end keep what they held, and they are still valid expected data
        // because the compare uses the host area itself.
        const std::size_t n = readUpTo(fd, fileData, kScanBankSize);
        ::close(fd);
        for (int bank = 0; bank < kScanBankCount; ++bank) {
            if (!selected(params.bankSet, bank)) continue;
            if (uint8_t* host = context.scanBankHostAddress(bank)) std::memcpy(host, fileData, n);
        }
    }

    // Every selected bank is set before the first one is read back, so a later transfer that
    // overwrites an earlier bank can be noticed.
    for (int bank = 0; bank < kScanBankCount; ++bank) {
        if (!selected(params.bankSet, bank)) continue;
        int32_t rc =
            board.BoardSetScanData(handle, static_cast<uint32_t>(bank), params.transferSize);
        if (rc != 0) {
            char line[96];
            std::snprintf(line, sizeof line, "走査データセットが失敗しました。(BankNo = %d)\r\n",
                          bank);
            context.appendLog(line);
            return rc;
        }
    }

    // The file's bytes are in the host banks now, so the same buffer takes the read-back. It
    // starts clear, as a fresh one would: what an earlier run read never stands in for bytes
    // a read did not deliver.
    uint8_t* readBack = area.reserveHdDmaWork(hostBytes);
    if (!readBack) {
        context.appendLog("作業用メモリが確保できません。\r\n");
        board.BoardReleaseScanData(handle);
        return RESULT_OUT_OF_MEMORY;
    }
    std::memset(readBack, 0, hostBytes);
    int32_t result = 0;
    for (int bank = 0; bank < kScanBankCount; ++bank) {
        if (!selected(params.bankSet, bank)) continue;
        int32_t rc =
            ReadScanBank(board, handle, static_cast<uint32_t>(bank), readBack, params.transferSize);
        if (rc != 0) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "フレームメモリリードが失敗しました。(BankNo = %d)\r\n", bank);
            context.appendLog(line);
            // Leaving the loop instead of returning lets BoardReleaseScanData below run on this
            // path too.
            result = rc;
            break;
        }
        const uint8_t* host = context.scanBankHostAddress(bank);
        // Without a host address there is nothing to compare with, so such a bank is read but gets
        // neither a verdict nor a measurement.
        if (!host) continue;
        // ReadScanBank has accepted the size, so it is within the bank's 8 MB.
        const uint8_t* end = readBack + params.transferSize;
        const uint8_t* begin = readBack;
        auto diff = std::mismatch(begin, end, host);
        if (diff.first != end) {
            // diff.first points into the read-back and diff.second into the host area, so the log
            // line gives the expected byte first and the read byte second.
            const auto offset = static_cast<uint32_t>(diff.first - readBack);
            char line[128];
            std::snprintf(line, sizeof line,
                          "   BankNo = %d  Offset = %08XH\r\n   正常値：%02XH Read値：%02XH\r\n",
                          bank, offset, *diff.second, *diff.first);
            context.appendLog("● Cmp Error Detect!\r\n");
            context.appendLog(line);
            result = RESULT_DATA_MISMATCH;
            diagnoseScanBank(context, bank, readBack, host, params.transferSize, offset);
        } else {
            // A differing bank has its counts from the diagnosis.
            context.measure(judgedValue("scanBank" + std::to_string(bank) + ".differingBytes", 0,
                                        "bytes", std::nullopt, 0.0));
        }
    }
    board.BoardReleaseScanData(handle);
    return result;
}

// ---- Parameter dialog ----

ui::DialogTemplate hdDmaParamDialogTemplate() {
    using namespace hddma;
    ui::DialogTemplate t;
    t.templateId = 137;
    t.title = "H-D DMA確認試験 パラメータ";
    t.width = 286;
    t.height = 196;
    t.proportionalFont = true;
    // The bank boxes must keep consecutive ids, Bank0 to Bank0 + 6 (1056 to 1062), because
    // onInitDialog and store compute them from the bank number.
    t.controls = {
        {ui::kNoId, ControlKind::GroupBox, "実行バンク", 7, 7, 272, 28},
        {Bank0, ControlKind::CheckBox, "0", 16, 19, 26, 10},
        {Bank0 + 1, ControlKind::CheckBox, "1", 52, 19, 26, 10},
        {Bank0 + 2, ControlKind::CheckBox, "2", 88, 19, 26, 10},
        {Bank0 + 3, ControlKind::CheckBox, "3", 124, 19, 26, 10},
        {Bank0 + 4, ControlKind::CheckBox, "4", 160, 19, 26, 10},
        {Bank0 + 5, ControlKind::CheckBox, "5", 196, 19, 26, 10},
        {Bank0 + 6, ControlKind::CheckBox, "6", 232, 19, 26, 10},
        {ui::kNoId, ControlKind::Static, "転送サイズ", 10, 45, 44, 8},
        {TransferSize, ControlKind::Edit, "", 58, 43, 64, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 126, 45, 24, 8},
        {ui::kNoId, ControlKind::GroupBox, "走査データ", 7, 63, 272, 50},
        // The two radio buttons stand together in the template: that makes them one group.
        {FixedData, ControlKind::RadioButton, "固定データ：", 16, 76, 56, 10, ui::GroupStart},
        {FromFile, ControlKind::RadioButton, "ファイルから：", 16, 94, 56, 10},
        {FillByte, ControlKind::Edit, "", 76, 74, 40, 14},
        {ui::kNoId, ControlKind::Static, "(Hex)", 120, 76, 24, 8},
        {FilePath, ControlKind::Edit, "", 76, 92, 154, 14},
        {Browse, ControlKind::PushButton, "参照", 234, 92, 38, 14},
        {ui::kNoId, ControlKind::GroupBox, "説明", 7, 118, 272, 52},
        {ui::kNoId, ControlKind::Static,
         "固定データを指定して、複数バンクを実行する場合は、Bank毎にインクリメントした値を書き込ん"
         "でコンペアする。"
         "また、ファイル指定の場合は、全バンク同じファイルデータを書き込んでコンペアする。",
         14, 129, 258, 26},
        {ui::kNoId, ControlKind::Static,
         "例：指定値=55H  Bank0は55HでFill Bank1は56HでFill Bank2は57Hで．．", 14, 157, 258, 8},
        {Settings, ControlKind::PushButton, "設定", 173, 176, 50, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 229, 176, 50, 14},
    };
    return t;
}

// params is kept by reference and must outlive the dialog.
HdDmaParamDialog::HdDmaParamDialog(HdDmaParams& params)
    : ui::Dialog(hdDmaParamDialogTemplate()), params_(params) {}

void HdDmaParamDialog::onInitDialog() {
    using namespace hddma;
    const HdDmaParams& p = params_;
    for (int bank = 0; bank < kScanBankCount; ++bank)
        checkItem(Bank0 + bank, selected(p.bankSet, bank));
    setItemText(TransferSize, platform::formatHex(p.transferSize));
    setItemText(FillByte, platform::formatHex(p.fillByte));
    // Any value but 1 means the data file, the same rule that HdDmaTest follows.
    checkItem(FixedData, p.dataSource == 1);
    checkItem(FromFile, p.dataSource != 1);
    // The file edit starts empty whatever dataFilePath holds.
}

void HdDmaParamDialog::onCommand(int id, ui::Notify code) {
    if (code != ui::Notify::Clicked) return;
    if (id == hddma::Settings) store();
    if (id == hddma::Browse) browse();
}

// Both refusals return before anything is written, so a refused entry leaves the whole parameter
// block as it was.
void HdDmaParamDialog::store() {
    using namespace hddma;
    HdDmaParams& p = params_;
    // Parsed into 32 bits and checked before it is narrowed: 100 (hex) is refused here, where a
    // cast alone would turn it into 00.
    const uint32_t fill = platform::parseNumericEdit(itemText(FillByte), 16);
    if (fill > 0xFF) {
        ui::messageBox(this, "Fillデータの有効値：0x00-0xFF", kParamCaption,
                       ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    const uint32_t size = platform::parseNumericEdit(itemText(TransferSize), 16);
    int32_t source = 1;
    if (!isChecked(FixedData)) {
        source = 0;
        std::string path = itemText(FilePath);
        if (path.empty()) {
            ui::messageBox(this, "ファイル指定がありません", kParamCaption,
                           ui::MB_OK | ui::MB_ICONSTOP);
            return;
        }
        // Written for the file source only; with fixed data the path stored earlier is kept.
        p.dataFilePath = path;
    }
    // Rebuilt from zero, so an unticked box clears its bit: boxes 0 and 2 give 0x05.
    uint32_t bankSet = 0;
    for (int bank = 0; bank < kScanBankCount; ++bank)
        if (isChecked(Bank0 + bank)) bankSet |= 1u << bank;
    p.bankSet = bankSet;
    p.transferSize = size;
    p.fillByte = static_cast<uint8_t>(fill);
    p.dataSource = source;
}

void HdDmaParamDialog::browse() {
    using namespace hddma;
    BrowseDirectory keep;
    auto chosen = ui::openFileDialog(this, "*.dat", "*.*");
    if (!chosen) return;
    keep.restore();
    // The chosen path goes into the parameters at once, without 設定. With the file source ticked,
    // store later replaces it with the text of the file edit.
    params_.dataFilePath = *chosen;
    int fd = platform::openForReading(*chosen);
    struct stat info {};
    // A path that opens but whose size cannot be read is refused as well. The descriptor is needed
    // for the size alone and is closed on both outcomes.
    bool ok = fd >= 0 && ::fstat(fd, &info) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        ui::messageBox(this, "ファイルが開けません", kParamCaption, ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    // The file's size becomes the transfer size, held at 0xFFFFFFFF if larger. A bare cast would
    // drop the high bits, so a file of 0x100000010 bytes would show as 10 (hex).
    const auto size = static_cast<uint64_t>(info.st_size);
    setItemText(TransferSize,
                platform::formatHex(static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu))));
    setItemText(FilePath, *chosen);
}
