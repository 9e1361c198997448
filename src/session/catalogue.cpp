#include "session/catalogue.h"

#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "session/main_test_dialog.h"

const std::array<CatalogueEntry, kCatalogueSize> TestCatalogue = {{
    {"DSPダウンロード", DspDownloadTest, 0},
    {"Target Memoryアクセス試験", TargetMemoryTest, 1},
    {"H-D DMA 確認試験", HdDmaTest, 0},
    {"基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)", LoopCompareTest, 0},
    {"基板内ループ試験(画像表示確認)", LoopImageTest, 2},
    {"基板外ループ試験(D/A, A/D部確認)", ExternalLoopTest, 3},
    {"NTSC入力データ転送確認", NtscTransferTest, 4},
    {"D/A確認", DaCheckTest, 0},
    {"A/D確認", AdCheckTest, 0},
    {"電源同期信号確認", PowerSyncCheckTest, 0},
    {"基板同期信号入力確認", SyncInputCheckTest, 0},
    {"基板同期信号出力確認", SyncOutputCheckTest, 0},
    {"ブランキング出力確認", BlankingCheckTest, 0},
    {"11Bitカウンタ確認", CounterCheckTest, 0},
    {"リセット", ResetEntryTest, 0},
    {"スキャンエラー情報表示", ScanErrorInfoTest, 0},
    {"レジスタアクセス", RegisterAccessTest, 0},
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
