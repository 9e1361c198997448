/*
 * Starts an image loop inside the board: the DSP gets its operands through the mailbox, the MAC
 * and DIO theirs through registers, and one last mailbox command sets the loop going. From the
 * register writes on, the first failing step ends the sequence with its code, and what was already
 * written stays as it is. The capture buffers belong to the LoopbackArea, so they outlive the call
 * and a later start finds them in place.
 */
#include "boardtests/loopback/internal_loop.h"

#include "boardtests/loopback/loopback_area.h"
#include "boardtests/mailbox.h"
#include "boardtests/notification_wait.h"
#include "boardtests/test_context.h"
#include "platform/buffer.h"

namespace {
constexpr uint32_t kCaptureBytes = 0x2000000;
constexpr int32_t kOutOfMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
}  // namespace

bool LoopbackArea::makeCaptureBuffers() {
    for (platform::ZeroBuffer* buffer : {&imageCaptureBuffer0_, &imageCaptureBuffer1_}) {
        // A buffer already held is kept, so repeated calls allocate nothing new. If the second
        // allocation fails, the first buffer stays and a retry asks for the missing one alone.
        if (*buffer) continue;
        *buffer = platform::ZeroBuffer::allocate(kCaptureBytes);
        if (!*buffer) return false;
    }
    return true;
}

int32_t StartInternalLoop(TestContext& context, LoopbackArea& area, const InternalLoopSetup& g,
                          const std::function<void()>& beforePrepare,
                          const std::function<void()>& beforeStart) {
    BoardLibrary& board = context.board();
    const BoardHandle h = context.boardHandle();

    MailboxWrite(context, DSP_LOOP_PIXELS, g.pixelsDsp);
    MailboxWrite(context, DSP_LOOP_LINES, g.linesDsp);
    // The DSP takes the sample width less one: 1, 2 or 4 bytes go out as 0, 1 or 3.
    MailboxWrite(context, DSP_LOOP_WIDTH, g.sampleBytes - 1);
    MailboxWrite(context, DSP_LOOP_BANK, g.bank);
    MailboxWrite(context, DSP_LOOP_RING_DEPTH, g.ringDepth);
    MailboxWrite(context, DSP_LOOP_BANK_LOOP, g.bankLoop);
    MailboxWrite(context, DSP_LOOP_BANK_RING, g.bankRing);
    MailboxWrite(context, DSP_LOOP_WAIT, g.waitCount);

    // Lines go in the upper 16 bits and pixels in the lower: 2 lines of 16 pixels give 0x00020010.
    // A pixel count above 0xFFFF would carry into the lines.
    const uint32_t v = (g.linesMac << 16) + g.pixelsMac;
    const struct {
        uint32_t offset, value;
        const char* failure;
    } registers[] = {
        {0x44, v, "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        {0x88, v, "レジスタライトが失敗しました。(MAC L-UDTCSR)\r\n"},
        {0x114, v, "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
        {0x50, g.ldDmaOffset, "レジスタライトが失敗しました。(MAC L-DDOASR)\r\n"},
        {0x54, g.ldDmaSize, "レジスタライトが失敗しました。(MAC L-DDTCSR)\r\n"},
    };
    for (const auto& r : registers) {
        int32_t rc = board.BoardWriteRegister(h, r.offset, r.value);
        if (rc != 0) {
            context.appendLog(r.failure);
            return rc;
        }
    }

    int32_t rc = board.BoardClearImageRequests(h);
    if (rc != 0) {
        context.appendLog("画像データ取得要求クリアが失敗しました。\r\n");
        return rc;
    }
    // Done ahead of the requests, so that running out of memory leaves no new image request
    // behind.
    if (!area.makeCaptureBuffers()) {
        context.appendLog("画像データ取得用バッファが確保できませんでした。\r\n");
        return kOutOfMemory;
    }
    for (int i = 0; i < 2; ++i) {
        rc = board.BoardRequestImage(h, 0, 0);
        if (rc != 0) {
            context.replaceLog("画像データ取得要求が失敗しました。");
            return rc;
        }
    }

    // Both hooks default to an empty std::function, which would throw if called, hence the tests.
    if (beforePrepare) beforePrepare();
    rc = PrepareScan(context, 2, 1, g.sampleBytes, 0);
    if (rc != 0) return rc;
    if (beforeStart) beforeStart();
    rc = MailboxWrite(context, DSP_COMMAND, DSP_CMD_INTERNAL_LOOP);
    if (rc != 0) {
        context.appendLog("基板内ループ起動エラー\r\n");
        return rc;
    }
    return 0;
}
