/*
 * Ties each test's place in a fixed order to its display name, its function and the viewer it
 * needs, and turns the start of a name into that place. Lambdas without captures bring tests with
 * different parameter lists to the one TestFunction signature. They ask the session for a test's
 * area or block at each call, not when the table is built.
 */
#include "session/catalogue.h"

#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "session/session.h"

namespace {
// Each entry hands its test the session's context and the test's own area or block.
using S = Session;
}  // namespace

// Rows must agree with kTargetMemoryEntry (1) and kResetEntry (14): a row inserted above either
// shifts it. A missing row still compiles and leaves a null name that LookupCatalogue would read.
const std::array<CatalogueEntry, kCatalogueSize> TestCatalogue = {{
    {"DSPダウンロード", [](S& s) { return DspDownloadTest(s, s.memory().dspFilePath()); },
     kNoViewer},
    {"Target Memoryアクセス試験", [](S& s) { return TargetMemoryTest(s, s.memory()); },
     kReadResultViewer},
    {"H-D DMA 確認試験", [](S& s) { return HdDmaTest(s, s.memory()); }, kNoViewer},
    {"基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)", [](S& s) { return LoopCompareTest(s, s.loopback()); },
     kNoViewer},
    {"基板内ループ試験(画像表示確認)", [](S& s) { return LoopImageTest(s, s.loopback()); },
     kLoopImageViewer},
    {"基板外ループ試験(D/A, A/D部確認)", [](S& s) { return ExternalLoopTest(s, s.externalLoop()); },
     kExternalLoopViewer},
    {"NTSC入力データ転送確認", [](S& s) { return NtscTransferTest(s, s.ntsc()); }, kNtscViewer},
    {"D/A確認", [](S& s) { return DaCheckTest(s, s.signalChecks().daCheckParams()); }, kNoViewer},
    {"A/D確認", [](S& s) { return AdCheckTest(s); }, kNoViewer},
    {"電源同期信号確認", [](S& s) { return PowerSyncCheckTest(s); }, kNoViewer},
    {"基板同期信号入力確認", [](S& s) { return SyncInputCheckTest(s); }, kNoViewer},
    {"基板同期信号出力確認",
     [](S& s) { return SyncOutputCheckTest(s, s.signalChecks().syncOutParams()); }, kNoViewer},
    {"ブランキング出力確認",
     [](S& s) { return BlankingCheckTest(s, s.signalChecks().blankingParams()); }, kNoViewer},
    {"11Bitカウンタ確認", [](S& s) { return CounterCheckTest(s); }, kNoViewer},
    {"リセット", ResetEntryTest, kNoViewer},
    {"スキャンエラー情報表示", [](S& s) { return ScanErrorInfoTest(s); }, kNoViewer},
    {"レジスタアクセス", [](S& s) { return RegisterAccessTest(s, s.memory()); }, kNoViewer},
}};

namespace {
// Bytes of a multi-byte UTF-8 character are all 0x80 or above, so Japanese names pass through
// unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Table order settles ties: "d" gives 0, "d/a" gives 7. An empty name matches entry 0.
int LookupCatalogue(std::string_view name) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        std::string_view entry = TestCatalogue[i].name;
        // Keeps entry[k] within the entry.
        if (name.size() > entry.size()) continue;
        bool match = true;
        for (std::size_t k = 0; k < name.size() && match; ++k)
            match = lowerAscii(entry[k]) == lowerAscii(name[k]);
        if (match) return i;
    }
    return -1;
}

int32_t ResetEntryTest(Session& session) {
    return session.board().BoardReset(session.boardHandle());
}
