#include "session/hook_dispatch.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "session/main_test_dialog.h"

void ImageNotifyHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image) {
    MainTestDialog* s = sessionPointer();
    if (!s) return;
    if (s->ntscWindowOpen()) {
        NtscImageHandler(a1, a2, a3, a4, image);
    } else if (s->loopCompareActive != 0) {
        OnLoopCompareImage(a1, a2, a3, a4, image);
    } else if (s->loopImageActive == 1 && s->loopImageWindowOpen()) {
        std::lock_guard guard(*s->loopImageMutex);
        OnLoopImage(a1, a2, a3, a4, image);
    } else if (s->externalLoopActive != 0) {
        ExternalLoopImageHandler(a1, a2, a3, a4, image);
    }
}

int32_t DspInterruptHook(uint32_t status) {
    MainTestDialog* s = sessionPointer();
    if (!s) return 0;
    char line[64];
    std::snprintf(line, sizeof line, "ステータスレジスタ：%x(H)\r\n", status);
    s->appendLog("DSP割込み発生\r\n");
    s->appendLog(line);
    return 0;
}
