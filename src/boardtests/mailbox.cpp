/*
 * Each mailbox access takes two steps, the address into MAC_DSP_ADR_90 and then the word through
 * MAC_DSP_ADR_94, so another access must not come between them.
 */
#include "boardtests/mailbox.h"

#include "boardtests/test_context.h"

int32_t MailboxWrite(TestContext& context, uint32_t address, uint32_t value) {
    int32_t rc = context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_90, address);
    if (rc != 0) {
        context.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n");
        return rc;
    }
    // Skipped when the address write failed, since the word would then go to a stale address.
    rc = context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_94, value);
    if (rc != 0) {
        context.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n");
        return rc;
    }
    return 0;
}

// A failed address write leaves `value` untouched, so use it only after a return of 0.
int32_t MailboxRead(TestContext& context, uint32_t address, uint32_t& value) {
    int32_t rc = context.board().BoardWriteRegister(context.boardHandle(), MAC_DSP_ADR_90, address);
    if (rc != 0) {
        context.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n");
        return rc;
    }
    rc = context.board().BoardReadRegister(context.boardHandle(), MAC_DSP_ADR_94, &value);
    if (rc != 0) {
        context.appendLog("レジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n");
        return rc;
    }
    return 0;
}
