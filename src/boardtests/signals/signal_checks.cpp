#include "boardtests/not_available.h"
#include "boardtests/signals/signal_tests.h"
#include "platform/ini_file.h"
#include "platform/json_writer.h"
#include "session/main_test_dialog.h"
int32_t DaCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 7); }
int32_t AdCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 8); }
int32_t PowerSyncCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 9); }
int32_t SyncInputCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 10); }
int32_t SyncOutputCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 11); }
int32_t BlankingCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 12); }
int32_t CounterCheckTest(MainTestDialog& s) { return TestNotAvailable(s, 13); }
ui::Dialog* SignalChecksState::signalParameterDialog(int) { return nullptr; }
bool SignalChecksState::loadSignalParams(MainTestDialog&, platform::IniFile&, std::string&) { return true; }
void SignalChecksState::reportSignalParams(platform::JsonWriter&) const {}
