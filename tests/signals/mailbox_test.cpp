/*
 * Checks the mailbox, which turns one access to a DSP address into two board register calls: the
 * address goes to register 0x90, then the data is written to or read from register 0x94. A table
 * of failing calls shows that the board's own code comes back, that one log line names the
 * register, and that no further call is made. A second test shows that successful accesses stay
 * silent and carry all 32 bits.
 */
#include "boardtests/mailbox.h"

#include <gtest/gtest.h>

#include "signals/signals_support.h"

using namespace signaltest;

namespace {

class MailboxSession : public FakeBoardSession {};

struct MailboxFailure {
    const char* name;
    bool read;           // MailboxRead, else MailboxWrite
    const char* failOp;  // the board call that fails
    // Counts from 1 among the calls of failOp alone, so write number 2 is the data half of a
    // mailbox write.
    int nth;
    const char* line;
    // The failing call is itself part of the expected list; what must be missing is whatever would
    // have followed it.
    Calls calls;
};

TEST(Mailbox, AFailedRegisterAccessLogsOneLineNamingTheRegisterAndStops) {
    const MailboxFailure rows[] = {
        {"write, address register",
         false,
         "BoardWriteRegister",
         1,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n",
         {writeReg(0x90, DSP_OUTPUT_DATA)}},
        {"write, data register", false, "BoardWriteRegister", 2,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n", mbWrite(DSP_OUTPUT_DATA, 0x1234)},
        {"read, address register",
         true,
         "BoardWriteRegister",
         1,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n",
         {writeReg(0x90, DSP_OUTPUT_DATA)}},
        {"read, data register", true, "BoardReadRegister", 1,
         "レジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n", mbRead(DSP_OUTPUT_DATA)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBoard fake;
        HeadlessSession hs(fake);
        MainTestDialog& session = hs.session();
        session.session().attachBoard(FakeBoard::kHandle, nullptr, nullptr);
        fake.failOn(row.failOp, 0x4321, row.nth);
        fake.registerValues[0x94] = 0x55;
        // Differs from the 0x55 held in the register, so a read that stored something despite its
        // failure would show.
        uint32_t value = 0xCAFEF00D;
        int32_t rc = row.read ? MailboxRead(session.session(), DSP_OUTPUT_DATA, value)
                              : MailboxWrite(session.session(), DSP_OUTPUT_DATA, 0x1234);
        EXPECT_EQ(rc, 0x4321);
        EXPECT_EQ(session.session().logText(), row.line);
        EXPECT_EQ(fake.calls(), row.calls);
        if (row.read) {
            EXPECT_EQ(value, 0xCAFEF00Du) << "a failed read leaves the value as it was";
        }
    }
}

TEST_F(MailboxSession, SuccessfulAccessesLogNothingAndReadAllThirtyTwoBits) {
    // Bits 31, 7 and 0 are set, so a result cut to 16 bits or sign-extended from a byte would not
    // compare equal.
    board.registerValues[0x94] = 0x80000081;
    EXPECT_EQ(MailboxWrite(s().session(), DSP_COMMAND, DSP_CMD_AD_READ), 0);
    uint32_t value = 0;
    EXPECT_EQ(MailboxRead(s().session(), DSP_RESULT_DATA, value), 0);
    EXPECT_EQ(value, 0x80000081u);
    EXPECT_EQ(s().session().logText(), "");
    // Plain numbers instead of the named constants, so a change to the value of DSP_COMMAND,
    // DSP_CMD_AD_READ or DSP_RESULT_DATA fails here.
    EXPECT_EQ(board.calls(), mbWrite(0x80006000, 12) + mbRead(0x80006040));
}

}  // namespace
