#pragma once
// The hooks given to BoardOpen. They run on the board library's threads and find the
// session through the global session pointer.
#include <cstdint>

// Runs on a board thread: hands the image to the handler of the test waiting for images.
void ImageNotifyHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
// Runs on a board thread: the loopback image test refills the freed scan bank.
void ScanDataFreeHook(uint32_t scanBank);
// Runs on a board thread, at any time: reports the interrupt in the log pane.
int32_t DspInterruptHook(uint32_t status);

// Who receives an image notification, from what the routing reads.
enum class ImageRoute { Ntsc, LoopCompare, LoopImage, ExternalLoop, Dropped };
struct ImageRouteInputs {
    bool ntscWindowOpen = false;
    int32_t loopCompareActive = 0;
    int32_t loopImageActive = 0;
    bool loopImageWindowOpen = false;
    int32_t externalLoopActive = 0;
};
ImageRoute chooseImageRoute(const ImageRouteInputs& inputs);
