#pragma once
// Call-sequence builders for the mailbox and a session over the recording fake board.
#include <memory>
#include <vector>

#include "boardlib/dsp_mailbox.h"
#include "support/fake_board.h"
#include "support/session_fixture.h"

namespace signaltest {

inline BoardCall writeReg(uint32_t offset, uint32_t value) {
    return {"BoardWriteRegister", {offset, value}, {}};
}
inline BoardCall readReg(uint32_t offset) { return {"BoardReadRegister", {offset}, {}}; }

using Calls = std::vector<BoardCall>;

// What MailboxWrite and MailboxRead put on the board.
inline Calls mbWrite(uint32_t address, uint32_t value) {
    return {writeReg(0x90, address), writeReg(0x94, value)};
}
inline Calls mbRead(uint32_t address) { return {writeReg(0x90, address), readReg(0x94)}; }

inline Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A session whose board counts as open on the fake, so tests can call a check directly.
class FakeBoardSession : public ::testing::Test {
  protected:
    FakeBoard board;
    std::unique_ptr<HeadlessSession> h = std::make_unique<HeadlessSession>(board);
    MainTestDialog& s() { return h->session(); }
    void SetUp() override { s().session().attachBoard(FakeBoard::kHandle, nullptr, nullptr); }
};

}  // namespace signaltest
