#pragma once
// The results database's uploader as the runs see it. main() sets it up where a database is
// configured (Linux builds); the runs only tell it of each record line on the disk, and the
// window says where its one notice goes.
#include <functional>
#include <string>
#include <vector>

namespace recordupload {

using LineHook = std::function<void(const std::string& path)>;
// Set by main() before any run starts; called on the worker thread, cheap.
void setLineHook(LineHook hook);
// Empty when no database is configured.
const LineHook& lineHook();

// The uploader could not reach the database (said once): on standard error, unless a window
// takes it for its status line; a window that takes it later is told then. reason never
// holds a password. Any thread.
void setUnreachableSink(std::function<void(const std::string& reason)> sink);
void databaseUnreachable(const std::string& reason);

// The history of every station, for the 実行履歴 window's switch; empty when no database is
// configured. Called on a worker thread of the window, its waits bounded; lines as
// --history --db prints them.
using HistorySource = std::function<bool(const std::string& serial, std::vector<std::string>& lines,
                                         std::string& error)>;
void setHistorySource(HistorySource source);
const HistorySource& historySource();

}  // namespace recordupload
