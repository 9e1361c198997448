#pragma once
// A session over the fake board that answers the external loop's start command with a line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "boardlib/dsp_mailbox.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/pump.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

inline constexpr const char* kExternalLoopName = "基板外ループ試験(D/A, A/D部確認)";

// 512 pairs of what a healthy board returns for the ramp: about 0.3125 counts per pixel.
inline std::vector<uint8_t> IdealLine() {
    std::vector<uint8_t> line(1024);
    for (int i = 0; i < 512; ++i)
        line[2 * i] = line[2 * i + 1] = static_cast<uint8_t>(std::lround(i * 0.3125));
    return line;
}

class ExternalLoopFixture : public ::testing::Test {
  protected:
    FakeBoard board;
    std::unique_ptr<HeadlessSession> h = std::make_unique<HeadlessSession>(board);
    MainTestDialog& s() { return h->session(); }

    // The line the fake board delivers when DSP_COMMAND receives 4 (nullopt: none).
    void answerWith(std::optional<std::vector<uint8_t>> line) {
        line_ = std::move(line);
        board.afterCall = [this](const BoardCall& call) {
            if (call.op != "BoardWriteRegister") return;
            if (call.args[0] == MAC_DSP_ADR_90) lastAddress_ = call.args[1];
            if (call.args[0] == MAC_DSP_ADR_94 && lastAddress_ == DSP_COMMAND &&
                call.args[1] == 4 && line_ && board.imageHook)
                board.imageHook(0, 512, 1, 2, line_->data());
        };
    }

    int32_t runExternalLoop() {
        h->setRunList({kExternalLoopName});
        h->run();
        EXPECT_EQ(s().session().executedTests().size(), 1u);
        return s().session().executedTests().empty() ? -1 : s().session().executedTests()[0].result;
    }

    // Starts the run and serves the window until the test waits for its line.
    void startAndWaitForTheLoop() {
        h->setRunList({kExternalLoopName});
        ASSERT_EQ(h->start(), MainTestDialog::RunCommandResult::Started);
        ASSERT_TRUE(pumpUntil(
            [&] { return s().session().externalLoop().externalLoopActive() == 1; }, 5000));
        // The flag is set just before the start command; let the command go out.
        ui::waitPumping([] { return false; }, std::chrono::milliseconds(50));
    }

  private:
    std::optional<std::vector<uint8_t>> line_;
    uint32_t lastAddress_ = 0;
};
