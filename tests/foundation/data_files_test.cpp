// Shipped files: the working folder first, then the data folders, and paths as they are.
#include "platform/data_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"

TEST(DataFiles, WorkingFolderFirstThenTheDataFolders) {
    namespace fs = std::filesystem;
    fs::path work = scratchPath("work"), shared = scratchPath("share"), other = scratchPath("o");
    for (const auto& d : {work, shared, other}) fs::create_directories(d);
    std::ofstream(work / "1.bmp") << "mine";
    std::ofstream(shared / "1.bmp") << "shipped";
    std::ofstream(shared / "2.bmp") << "shipped";
    std::ofstream(other / "2.bmp") << "later folder";
    fs::create_directories(shared / "3.bmp");  // a folder is no file
    platform::setDataDirectories({shared.string(), other.string()});
    fs::path before = fs::current_path();
    fs::current_path(work);
    struct Case {
        std::string name, expected;
    };
    // A file in the working folder keeps its bare name. 2.bmp is in both data folders and the
    // first one set wins. A name found nowhere, or matching only a folder, comes back unchanged.
    const Case cases[] = {
        {"1.bmp", "1.bmp"},         {"2.bmp", (shared / "2.bmp").string()},
        {"3.bmp", "3.bmp"},         {"missing.bmp", "missing.bmp"},
        {"sub/2.bmp", "sub/2.bmp"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::findDataFile(c.name), c.expected) << c.name;
    // This lookup passes over the copy in the working folder, and gives an empty string when
    // nothing is found.
    EXPECT_EQ(platform::shippedDataFile("1.bmp"), (shared / "1.bmp").string());
    EXPECT_EQ(platform::shippedDataFile("missing.bmp"), "");
    // Both settings belong to the whole process, so they are put back for the tests that follow.
    fs::current_path(before);
    platform::setDataDirectories({});
}

TEST(DataFiles, InstalledFolderBesideBin) {
    EXPECT_EQ(platform::installedDataDirectoryFor("/usr/bin/zorvanetp"),
              "/usr/bin/../share/zorvanetp");
    // A program path without a slash counts as lying in the current folder.
    EXPECT_EQ(platform::installedDataDirectoryFor("zorvanetp"), "./../share/zorvanetp");
}
