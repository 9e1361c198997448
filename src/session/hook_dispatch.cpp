#include "session/hook_dispatch.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "session/session.h"

ImageRoute chooseImageRoute(const ImageRouteInputs& in) {
    // The NTSC window takes every image while it is open, whatever a flag says.
    if (in.ntscWindowOpen) return ImageRoute::Ntsc;
    if (in.loopCompareActive != 0) return ImageRoute::LoopCompare;
    if (in.loopImageActive == 1 && in.loopImageWindowOpen) return ImageRoute::LoopImage;
    if (in.externalLoopActive != 0) return ImageRoute::ExternalLoop;
    return ImageRoute::Dropped;
}

void ImageNotifyHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image) {
    HookSessionHold hold;
    Session* s = hold.session();
    if (!s) return;
    ImageRouteInputs in;
    in.ntscWindowOpen = s->ntsc().ntscWindowOpen();
    in.loopCompareActive = s->loopback().loopCompareActive();
    in.loopImageActive = s->loopback().loopImageActive();
    in.loopImageWindowOpen = in.loopImageActive == 1 && s->loopback().loopImageWindowOpen();
    in.externalLoopActive = s->externalLoop().externalLoopActive();
    switch (chooseImageRoute(in)) {
        case ImageRoute::Ntsc:
            s->ntsc().NtscImageHandler(a1, a2, a3, a4, image);
            break;
        case ImageRoute::LoopCompare:
            s->loopback().OnLoopCompareImage(a1, a2, a3, a4, image);
            break;
        case ImageRoute::LoopImage: {
            // The loop image window frees the pictures under the same mutex when it closes. The
            // mutex lives until teardown, which waits for this call to leave first.
            std::lock_guard guard(*s->loopback().loopImageMutex());
            s->loopback().OnLoopImage(a1, a2, a3, a4, image);
            break;
        }
        case ImageRoute::ExternalLoop:
            s->externalLoop().ExternalLoopImageHandler(a1, a2, a3, a4, image);
            break;
        case ImageRoute::Dropped:
            break;
    }
}

void ScanDataFreeHook(uint32_t scanBank) {
    HookSessionHold hold;
    if (Session* s = hold.session()) s->loopback().OnScanDataFree(scanBank);
}

int32_t DspInterruptHook(uint32_t status) {
    HookSessionHold hold;
    Session* s = hold.session();
    if (!s) return 0;
    // A board that keeps interrupting would fill the log without end; the runner says how
    // many were left out when the run ends.
    if (!s->dspInterruptLines().take()) return 0;
    char line[64];
    std::snprintf(line, sizeof line, "ステータスレジスタ：%x(H)\r\n", status);
    // One append, so a test's line written meanwhile cannot fall between the two.
    s->appendLog(std::string("DSP割込み発生\r\n") + line);
    return 0;
}
