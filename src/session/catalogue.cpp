#include "session/catalogue.h"

#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "session/main_test_dialog.h"

namespace {
// Each entry hands its test the session's context and the test's own area or block.
using S = MainTestDialog;
}  // namespace

const std::array<CatalogueEntry, kCatalogueSize> TestCatalogue = {{
    {"DSPダウンロード", [](S& s) { return DspDownloadTest(s, s.memory.dspFilePath); }, 0},
    {"Target Memoryアクセス試験", [](S& s) { return TargetMemoryTest(s, s.memory); }, 1},
    {"H-D DMA 確認試験", [](S& s) { return HdDmaTest(s, s.memory); }, 0},
    {"基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)", [](S& s) { return LoopCompareTest(s, s.loopback); }, 0},
    {"基板内ループ試験(画像表示確認)", [](S& s) { return LoopImageTest(s, s.loopback); }, 2},
    {"基板外ループ試験(D/A, A/D部確認)", [](S& s) { return ExternalLoopTest(s, s.externalLoop); },
     3},
    {"NTSC入力データ転送確認", [](S& s) { return NtscTransferTest(s, s.ntsc); }, 4},
    {"D/A確認", [](S& s) { return DaCheckTest(s, s.signalChecks.daCheckParams); }, 0},
    {"A/D確認", [](S& s) { return AdCheckTest(s); }, 0},
    {"電源同期信号確認", [](S& s) { return PowerSyncCheckTest(s); }, 0},
    {"基板同期信号入力確認", [](S& s) { return SyncInputCheckTest(s); }, 0},
    {"基板同期信号出力確認",
     [](S& s) { return SyncOutputCheckTest(s, s.signalChecks.syncOutParams); }, 0},
    {"ブランキング出力確認",
     [](S& s) { return BlankingCheckTest(s, s.signalChecks.blankingParams); }, 0},
    {"11Bitカウンタ確認", [](S& s) { return CounterCheckTest(s); }, 0},
    {"リセット", ResetEntryTest, 0},
    {"スキャンエラー情報表示", [](S& s) { return ScanErrorInfoTest(s); }, 0},
    {"レジスタアクセス", [](S& s) { return RegisterAccessTest(s, s.memory); }, 0},
}};

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int LookupCatalogue(std::string_view name) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        std::string_view entry = TestCatalogue[i].name;
        if (name.size() > entry.size()) continue;
        bool match = true;
        for (std::size_t k = 0; k < name.size() && match; ++k)
            match = lowerAscii(entry[k]) == lowerAscii(name[k]);
        if (match) return i;
    }
    return -1;
}

int32_t ResetEntryTest(MainTestDialog& session) {
    return session.board().BoardReset(session.boardHandle);
}
