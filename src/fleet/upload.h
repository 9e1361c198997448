#pragma once
// Storing scanned records: one transaction per batch, multi-row statements with parameters,
// and nothing stored twice (runs are keyed by their identity, tests by identity and line).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fleet/connection.h"
#include "fleet/record_scan.h"

namespace fleet {

struct UploadCount {
    long runs = 0;   // runs stored for the first time
    long tests = 0;  // test lines stored for the first time
};

// Stores the records in one transaction; on an error nothing of the batch is stored.
bool uploadRecords(Connection& db, const std::vector<const ScannedRecord*>& records,
                   UploadCount& count, std::string& error);

// Whether the server refused a write because it is a hot standby: no record's fault.
bool isReadOnlyRefusal(const std::string& error);

// A record the server refused, with its reason (the server's message).
struct Refusal {
    const ScannedRecord* record;
    std::string reason;
};

// As uploadRecords, but a batch the server refuses is sent again a record at a time, so a
// record it refuses (a row too long for an index, another station's run, a month it does not
// take) keeps no other record out. False only when the connection failed (error set).
bool uploadRecordsEach(Connection& db, const std::vector<const ScannedRecord*>& records,
                       UploadCount& count, std::vector<Refusal>& refused, std::string& error);

// What of each record of a results folder is in the database already, kept in a file of the
// folder that is replaced whole (written beside, synced, renamed), so a crash leaves the old
// or the new one and never half of either. A record the file does not know is sent whole; a
// lost file only means records are sent again, which changes nothing. A line is
// "BYTES LINES NAME", or "refused BYTES REASON<TAB>NAME" for a record the database refused.
class UploadLedger {
  public:
    // A refused record's entry holds its size when it was refused and the reason; nothing of
    // it is stored.
    struct Entry {
        uint64_t bytes = 0;
        int lines = 0;
        std::string refused;
    };
    explicit UploadLedger(std::string dir);
    void load();
    Entry entry(const std::string& fileName) const;
    void set(const std::string& fileName, const Entry& entry);
    bool save(std::string& error);
    const std::string& path() const { return path_; }

  private:
    std::string dir_, path_;
    std::map<std::string, Entry> entries_;
};

inline constexpr const char* kLedgerFileName = ".zorvanetp-uploaded";

}  // namespace fleet
