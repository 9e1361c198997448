// Test plans: the canonical form survives a load and a save, a refused value loads nothing,
// and the [Plan] list reads names (one holds a comma) and indices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plan/plan_file.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"

namespace {

// Binary mode keeps the line ends as they are on disk, so a comparison covers every byte.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlanSession : public ::testing::Test {
  protected:
    MainTestDialog& s() { return h_.session(); }

    // Must stay above h_, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    FakeBoard board_;
    HeadlessSession h_{board_};
};

}  // namespace

TEST(PlanTestList, NamesAndIndices) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
        bool ok;
    };
    // Splitting at every comma would cut test 5, whose name holds one, into two unknown names.
    // Order and repeats are kept: "0, 14,14" gives three entries. An empty text is a valid empty
    // list, while 17, -1, an unknown name or a missing comma refuses the whole list.
    const Case cases[] = {
        {"", {}, true},
        {"14", {"リセット"}, true},
        {"0, 14,14", {"DSPダウンロード", "リセット", "リセット"}, true},
        {"基板外ループ試験(D/A, A/D部確認), リセット",
         {"基板外ループ試験(D/A, A/D部確認)", "リセット"},
         true},
        {"5,6", {"基板外ループ試験(D/A, A/D部確認)", "NTSC入力データ転送確認"}, true},
        {"17", {}, false},
        {"リセット, bogus", {}, false},
        {"リセット リセット", {}, false},
        {"-1", {}, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto list = plan::parseTestList(c.text, error);
        EXPECT_EQ(list.has_value(), c.ok) << c.text << ": " << error;
        // The contents are compared only where a list was both expected and returned; a wrong
        // outcome has already been reported above.
        if (list && c.ok) {
            EXPECT_EQ(*list, c.expected) << c.text;
        }
    }
}

TEST_F(PlanSession, SavedPlanLoadsAndSavesToTheSameFile) {
    plan::Plan p;
    p.tests = {TestCatalogue[5].name, TestCatalogue[14].name, TestCatalogue[14].name};
    p.count = "3";
    p.continuePolicy = true;
    // Parameters are not part of Plan: planText takes them from the session, and the tests, count
    // and policy from p.
    s().session().externalLoop().connectorLoopParams().tolerancePercent = 8;
    std::string first = plan::planText(s().session(), p);
    // The file name holds Japanese text and a blank, so the path handling is tried as well.
    std::string path = scratchPath("往復 プラン.plan");
    std::string error;
    ASSERT_TRUE(plan::savePlan(path, first, error)) << error;

    // Moved away from the saved 8, so that the 8 expected after the load can only have come from
    // the file.
    s().session().externalLoop().connectorLoopParams().tolerancePercent = 5;
    plan::Plan loaded;
    ASSERT_TRUE(plan::loadPlan(s().session(), path, loaded, error)) << error;
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent, 8u);
    EXPECT_EQ(loaded.tests, p.tests);
    EXPECT_EQ(loaded.count, "3");
    EXPECT_EQ(loaded.continuePolicy, true);
    // Comparing the whole text also covers the parameters that have no check of their own here.
    EXPECT_EQ(plan::planText(s().session(), loaded), first);
}

// The shipped examples are in the canonical form: loading and saving one changes nothing.
TEST_F(PlanSession, ShippedPlansRoundTrip) {
    // Counts the plans found; without the check after the loop, a folder with no plans would pass.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZORVANE_SOURCE_DIR "/data")) {
        if (entry.path().extension() != ".plan") continue;
        ++seen;
        // The session is shared by all the files, so each plan loads over the settings the one
        // before it left.
        plan::Plan loaded;
        std::string error;
        ASSERT_TRUE(plan::loadPlan(s().session(), entry.path().string(), loaded, error)) << error;
        std::string saved = plan::planText(s().session(), loaded);
        // The saved text goes to the scratch folder under the same name; the shipped file is only
        // read.
        std::ofstream(scratchPath(entry.path().filename().string())) << saved;
        EXPECT_EQ(saved, readFile(entry.path().string())) << entry.path();
    }
    EXPECT_GE(seen, 2);
}

TEST_F(PlanSession, RefusedValueLoadsNothing) {
    struct Case {
        const char* name;
        std::string text;
        std::string errorPart;
    };
    // Each file first sets a block that passes, then fails later on.
    const Case cases[] = {
        {"refused by the dialog",
         "[Plan]\ntests = 14\ncount = 7\n[ConnectorLoopParams]\ntolerancePercent = 9\n"
         "[TargetMemoryParams]\nsize = 0\n",
         "refused"},
        {"unknown key", "[ConnectorLoopParams]\ntolerancePercent = 9\n[Plan]\nbogus = 1\n",
         "bogus"},
        {"bad policy", "[ConnectorLoopParams]\ntolerancePercent = 9\n[Plan]\npolicy = maybe\n",
         "policy"},
        {"bad test", "[ConnectorLoopParams]\ntolerancePercent = 9\n[Plan]\ntests = 99\n", "99"},
        {"not UTF-8",
         "[ConnectorLoopParams]\ntolerancePercent = 9\n[HdDmaParams]\ndataFilePath = SJIS\x82\xa0\n",
         "bad.plan:4: not UTF-8 text"},
    };
    for (const auto& c : cases) {
        plan::Plan before;
        // The session's parameters as text before the load; the same call afterwards must give the
        // same text, so a change to any parameter it writes is noticed.
        std::string expected = plan::planText(s().session(), before);
        plan::Plan loaded;
        // A mark in the output plan: the first case has a valid count = 7 ahead of its bad value,
        // and even that must not arrive here.
        loaded.count = "untouched";
        std::string error;
        EXPECT_FALSE(plan::loadPlanText(s().session(), c.text, "bad.plan", loaded, error))
            << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
        // 5 is the value a new session starts with; a 9 would mean that the valid block was
        // applied before the error was found. The cases share one session, so a leaked value would
        // fail the later ones too.
        EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent, 5u)
            << c.name;
        EXPECT_EQ(loaded.count, "untouched") << c.name;
        EXPECT_EQ(plan::planText(s().session(), before), expected) << c.name;
    }
}
