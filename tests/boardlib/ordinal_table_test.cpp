// The ordinals the binding asks ZORV2CTL.dll for, checked on every platform: a wrong one
// would otherwise show only where the Windows program meets a library.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "boardlib/zorv2ctl_abi.h"

namespace {

using Table = std::vector<std::pair<std::string, int>>;

// The library's documented exports: the sixteen operations of the board library interface.
const Table kDocumented = {
    {"BoardOpen", 1},
    {"BoardClose", 2},
    {"BoardDownloadDsp", 3},
    {"BoardReadRegister", 4},
    {"BoardWriteRegister", 5},
    {"BoardSetStreamBuffer", 6},
    {"BoardSetScanData", 7},
    {"BoardPrepareScan", 8},
    {"BoardRequestImage", 9},
    {"BoardGetScanErrorInfo", 10},
    {"BoardClearImageRequests", 11},
    {"BoardStopScan", 12},
    {"BoardReset", 13},
    {"BoardReadFrameMemory", 16},
    {"BoardWriteFrameMemory", 17},
    {"BoardReleaseScanData", 21},
};

// The operations a file declares or exports, in its order, matched line by line.
Table readTable(const std::string& path, const std::regex& line) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    Table table;
    std::smatch m;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, m, line))
            table.emplace_back(m[1].str(), m.size() > 2 && m[2].matched ? std::stoi(m[2]) : 0);
    return table;
}

TEST(OrdinalTable, BindingAsksForTheDocumentedOrdinals) {
    Table binding;
    for (const auto& op : zorv2ctl::kOperations) binding.emplace_back(op.name, op.ordinal);
    EXPECT_EQ(binding, kDocumented);
}

TEST(OrdinalTable, StandInExportsTheDocumentedOrdinals) {
    EXPECT_EQ(readTable(ZORVANE_SOURCE_DIR "/src/sim/standin/zorv2sim.def",
                        std::regex("^\\s+(Board\\w+) @(\\d+) NONAME")),
              kDocumented);
}

TEST(OrdinalTable, EveryOperationOfTheInterfaceHasItsOrdinal) {
    Table interface = readTable(ZORVANE_SOURCE_DIR "/src/boardlib/board_library.h",
                                std::regex("^\\s+virtual \\w+ (Board\\w+)\\("));
    Table documented;
    for (const auto& [name, ordinal] : kDocumented) documented.emplace_back(name, 0);
    EXPECT_EQ(interface, documented);
}

}  // namespace
