#pragma once
// A session over the recording fake board in which the loopback tests run through the
// runner, with a board thread of the test's own that answers the loop start command.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardlib/dsp_mailbox.h"
#include "boardtests/loopback/loopback_tests.h"
#include "session/hook_dispatch.h"
#include "support/fake_board.h"
#include "support/pump.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace looptest {

inline const std::string kCompareName = "基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)";
inline const std::string kImageName = "基板内ループ試験(画像表示確認)";
inline const std::string kImageDir = std::string(ZORVANE_BINARY_DIR) + "/images";

using Calls = std::vector<BoardCall>;
inline BoardCall call(const std::string& op, std::vector<uint32_t> args = {}) {
    return {op, std::move(args), {}};
}
inline BoardCall writeReg(uint32_t offset, uint32_t value) {
    return call("BoardWriteRegister", {offset, value});
}
inline Calls mbWrite(uint32_t address, uint32_t value) {
    return {writeReg(0x90, address), writeReg(0x94, value)};
}
inline void append(Calls& a, const Calls& b) { a.insert(a.end(), b.begin(), b.end()); }

// A 32 MB image as the board loops it back with the default compare parameters.
inline std::vector<uint8_t> compareImage() {
    std::vector<uint8_t> image(0x2000000);
    for (uint32_t k = 0; k < 0x800000; ++k) {
        uint32_t w = LoopCompareExpectedWord(k);
        std::memcpy(image.data() + static_cast<std::size_t>(k) * 4, &w, 4);
    }
    return image;
}

// Runs the current directory at dir for the life of the object.
class InDirectory {
  public:
    explicit InDirectory(const std::filesystem::path& dir)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(before_); }

  private:
    std::filesystem::path before_;
};

// Lets queued window updates reach the window.
inline void settle(int ms = 30) {
    ui::waitPumping([] { return false; }, std::chrono::milliseconds(ms));
}

class LoopSession : public ::testing::Test {
  protected:
    FakeBoard board;
    std::unique_ptr<HeadlessSession> h;
    // Called on a board thread of the test each time the loop start command is written,
    // once the test has set its route flag (pass counts from 0).
    std::function<void(int pass)> onLoopStart;
    // A board that answers inside the start command itself: onLoopStart is called on the
    // worker, before the command returns, without waiting for any flag.
    bool answerInsideStartCommand = false;
    std::vector<std::thread> boardThreads;
    std::atomic<int> starts{0};

    void SetUp() override {
        h = std::make_unique<HeadlessSession>(board);
        board.afterCall = [this](const BoardCall& c) {
            if (c.op != "BoardWriteRegister" || c.args.size() != 2) return;
            if (c.args[0] == MAC_DSP_ADR_90) {
                commandNext_ = c.args[1] == DSP_COMMAND;
            } else if (c.args[0] == MAC_DSP_ADR_94 && commandNext_ &&
                       c.args[1] == DSP_CMD_INTERNAL_LOOP) {
                int pass = starts++;
                if (answerInsideStartCommand) {
                    if (onLoopStart) onLoopStart(pass);
                    return;
                }
                boardThreads.emplace_back([this, pass] {
                    // The test sets its flag right after the command; wait for it as a board would.
                    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    // A start command that failed leaves both flags clear until the run ends.
                    auto flagged = [this] {
                        return s().session().loopback().loopCompareActive() != 0 ||
                               s().session().loopback().loopImageActive() != 0;
                    };
                    while (!flagged() && s().session().runActive() == 1 &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (flagged() && onLoopStart) onLoopStart(pass);
                    ++finished_;
                });
            }
        };
    }
    void TearDown() override {
        joinBoardThreads();
        h.reset();
    }
    void joinBoardThreads() {
        // Board threads may wait for the window thread; keep serving it while they end.
        pumpUntil([&] { return finished_ == static_cast<int>(boardThreads.size()); }, 30000);
        for (auto& t : boardThreads) t.join();
        boardThreads.clear();
        finished_ = 0;
    }

    MainTestDialog& s() { return h->session(); }
    void image(const uint8_t* data) { board.imageHook(0, 0, 0, 0, data); }
    void freeBank(uint32_t bank) { ScanDataFreeHook(bank); }  // as the library calls it

    // Runs one test alone and returns its result.
    int32_t runTest(const std::string& name, int limitMs = 60000) {
        h->setRunList({name});
        h->run(limitMs);
        joinBoardThreads();
        return s().session().executedTests().empty() ? -1
                                                     : s().session().executedTests().back().result;
    }
    // Calls made after the board was opened.
    Calls callsAfterOpen() const {
        Calls all = board.calls();
        Calls out;
        bool opened = false;
        for (const auto& c : all) {
            if (opened) out.push_back(c);
            if (c.op == "BoardOpen") opened = true;
        }
        return out;
    }
    std::string log() { return s().session().logText(); }

  private:
    bool commandNext_ = false;
    std::atomic<int> finished_{0};
};

}  // namespace looptest
