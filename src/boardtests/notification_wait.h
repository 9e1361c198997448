#pragma once
// The wait of the tests that start the board and wait for a notification handler's verdict.
#include <cstdint>
#include <optional>

class MainTestDialog;

// Worker thread. Waits for testDoneEvent (the handler's verdict is in notifyResult) or
// cancelEvent (RESULT_ABORTED), with or without a time limit (RESULT_TIMEOUT after
// "タイムアウトエラー"); a wait on a closed event gives 6 after "内部エラー発生". Leaves the
// outcome in notifyResult and returns it.
int32_t WaitForNotification(MainTestDialog& session, std::optional<uint32_t> limitMs);
