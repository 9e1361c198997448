#include "app/record_upload.h"

#include <iostream>
#include <mutex>

namespace recordupload {
namespace {

LineHook& hookStorage() {
    static LineHook hook;
    return hook;
}

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& sinkStorage() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

// Why the database could not be reached, once it could not (the uploader says so once).
std::string& unreachableReason() {
    static std::string reason;
    return reason;
}

}  // namespace

void setLineHook(LineHook hook) { hookStorage() = std::move(hook); }
const LineHook& lineHook() { return hookStorage(); }

void setUnreachableSink(std::function<void(const std::string& reason)> sink) {
    std::string told;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        sinkStorage() = sink;
        told = unreachableReason();
    }
    // The uploader starts before the window: what it said then is said again to the window.
    if (sink && !told.empty()) sink(told);
}

void databaseUnreachable(const std::string& reason) {
    std::function<void(const std::string&)> sink;
    {
        // Called outside the lock: the window's sink waits for the window thread, which may
        // be setting the sink at that moment.
        std::lock_guard<std::mutex> guard(sinkLock());
        sink = sinkStorage();
        unreachableReason() = reason;
    }
    if (sink)
        sink(reason);
    else
        std::cerr << "zorvanetp: the results database cannot be reached (" << reason
                  << "); the records are kept and sent later\n";
}

HistorySource& historyStorage() {
    static HistorySource source;
    return source;
}

void setHistorySource(HistorySource source) { historyStorage() = std::move(source); }
const HistorySource& historySource() { return historyStorage(); }

}  // namespace recordupload
