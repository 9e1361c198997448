/*
 * Reaches one word of DSP memory in two register accesses: the address goes to MAC_DSP_ADR_90
 * first, then the data passes through MAC_DSP_ADR_94. The first non-zero library code ends the
 * call, is logged in the session and goes back to the caller unchanged.
 */
#include "boardlib/mailbox.h"

#include "session/main_test_dialog.h"

int32_t MailboxWrite(MainTestDialog& session, uint32_t address, uint32_t value) {
    int32_t rc = session.board().BoardWriteRegister(session.boardHandle, MAC_DSP_ADR_90, address);
    if (rc != 0) {
        session.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n");
        return rc;
    }
    rc = session.board().BoardWriteRegister(session.boardHandle, MAC_DSP_ADR_94, value);
    if (rc != 0) {
        session.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n");
        return rc;
    }
    return 0;
}

int32_t MailboxRead(MainTestDialog& session, uint32_t address, uint32_t& value) {
    int32_t rc = session.board().BoardWriteRegister(session.boardHandle, MAC_DSP_ADR_90, address);
    // On this failure value stays as the caller had it.
    if (rc != 0) {
        session.appendLog("レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n");
        return rc;
    }
    rc = session.board().BoardReadRegister(session.boardHandle, MAC_DSP_ADR_94, &value);
    if (rc != 0) {
        session.appendLog("レジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n");
        return rc;
    }
    return 0;
}
