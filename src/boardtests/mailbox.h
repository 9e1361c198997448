#pragma once
// Reaching the DSP mailbox's words through the address and data registers, with the log line
// a failing register access leaves.
#include <cstdint>

#include "boardlib/dsp_mailbox.h"

class TestContext;

// Worker thread. Both return 0 or the library's code, after one log line naming the register.
int32_t MailboxWrite(TestContext& context, uint32_t address, uint32_t value);
int32_t MailboxRead(TestContext& context, uint32_t address, uint32_t& value);
