#pragma once
// The steps shared by the tests that start the board and wait for a notification handler's
// verdict.
#include <cstdint>
#include <optional>
#include <string>

class TestContext;

// Worker thread. Waits for testDoneEvent (the handler's verdict is in notifyResult) or
// cancelEvent (RESULT_ABORTED), with or without a time limit (RESULT_TIMEOUT after
// "タイムアウトエラー"); a wait on a closed event gives 6 after "内部エラー発生". Leaves the
// outcome in notifyResult and returns it. The window says meanwhile that the test waits for
// `what` (a phrase: "画像データを待っています"), with the time left.
int32_t WaitForNotification(TestContext& context, std::optional<uint32_t> limitMs,
                            const std::string& what = "ボードからの通知を待っています");

// Worker thread, after a streaming test's wait: keeps what the image notifications showed in
// the test's diagnosis. The board's counts of images it could not notify come later, from
// ShareScanErrorCounters.
void KeepImageFlow(TestContext& context);
// Worker thread: スキャンエラー情報表示's reading of the counters, for the streaming tests of
// the run that have kept their flow since the last reading.
void ShareScanErrorCounters(TestContext& context, uint32_t notRequested, uint32_t hookBlocked);

// Worker thread. BoardPrepareScan with the caller's mode words; a failure is logged (the scan
// FIFO's own error, or the preparation's) and its code returned.
int32_t PrepareScan(TestContext& context, uint32_t mode1, uint32_t mode2, uint32_t mode3,
                    uint32_t mode4);
