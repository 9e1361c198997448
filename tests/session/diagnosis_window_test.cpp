// The 診断 window's text: the tests that failed first, each with its diagnosis or why it has
// none, and every test's measurements as a table whose rows outside their limits are red.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardlib/result_codes.h"
#include "session/catalogue.h"
#include "session/diagnosis_dialog.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

ExecutedTest executed(const char* name, int32_t result, std::vector<Measurement> measurements) {
    ExecutedTest t;
    t.pass = 1;
    t.name = name;
    t.result = result;
    t.outcome = outcomeOfResult(result);
    t.measurements = std::move(measurements);
    t.measurements.push_back(shownValue("duration", 0.5, "s"));
    return t;
}

// The cells of a fixed-pitch face before a byte of the line: the Japanese here are three
// bytes and two cells each.
std::size_t cellsBefore(const std::string& line, std::size_t at) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80)
            ++cells;
        else if (c >= 0xE0)
            cells += 2;
    }
    return cells;
}

// Lines that start with the heading of the named test, in order.
std::vector<std::string> headings(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("診断 ", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace

TEST(DiagnosisWindow, FailedTestsComeFirstWithWhyTheyHaveNoDiagnosis) {
    std::vector<ExecutedTest> tests;
    tests.push_back(executed("D/A確認", 0, {shownValue("D/AC1.written", 0xC000, "code")}));
    tests.push_back(executed("基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)", RESULT_TIMEOUT, {}));
    tests.back().lastLogLine = "タイムアウトエラー";
    tests.push_back(executed("基板外ループ試験(D/A, A/D部確認)", RESULT_OUT_OF_TOLERANCE,
                             {judgedValue("A/D1.pixel384", 2050, "counts", 2000, 2100),
                              judgedValue("A/D2.pixel384", 0, "counts", 2000, 2100)}));
    tests.push_back(executed("リセット", RESULT_ABORTED, {}));

    const DiagnosisView view = DiagnosisTable(tests, "\r\n");
    const auto lines = linesOf(view.text);
    EXPECT_EQ(headings(lines), (std::vector<std::string>{
                                   "診断 基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認) (1回目) = 異常",
                                   "診断 基板外ループ試験(D/A, A/D部確認) (1回目) = 異常",
                                   "診断 リセット (1回目) = 異常",
                                   "診断 D/A確認 (1回目)",
                               }))
        << view.text;
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("  診断なし: 試験は測定を終えられませんでした (結果 0x00000079 タイムアウト)"))
        << view.text;
    EXPECT_TRUE(has("  試験の最後の表示: タイムアウトエラー")) << view.text;
    EXPECT_TRUE(has("  診断なし: 限度を外れた測定値は下の表の赤い行です")) << view.text;
    EXPECT_TRUE(has("  診断なし: 試験はキャンセルされました")) << view.text;

    // The one measurement outside its limits is the one red row; the columns line up.
    ASSERT_EQ(view.failingRows.size(), 1u) << view.text;
    ASSERT_LT(view.failingRows[0], lines.size());
    const std::string& red = lines[view.failingRows[0]];
    EXPECT_EQ(red.find("    A/D2.pixel384 "), 0u) << red;
    EXPECT_NE(red.find(" 2000..2100 "), std::string::npos) << red;
    EXPECT_EQ(red.substr(red.size() - 6), "異常") << red;
    std::size_t headerRow = 0;
    while (headerRow < lines.size() && lines[headerRow].find("名前") == std::string::npos)
        ++headerRow;
    ASSERT_LT(headerRow, lines.size());
    const auto& header = lines[headerRow];
    const auto& passed = lines[view.failingRows[0] - 1];
    EXPECT_EQ(passed.find("    A/D1.pixel384 "), 0u) << passed;
    EXPECT_EQ(cellsBefore(header, header.find("判定")), cellsBefore(passed, passed.find("正常")))
        << header << "\n"
        << passed;
    EXPECT_EQ(cellsBefore(header, header.find("限度")), cellsBefore(passed, passed.find("2000..")))
        << header << "\n"
        << passed;
    for (const auto* name : {"D/AC1.written", "duration"})
        EXPECT_NE(view.text.find(name), std::string::npos) << name;

    // --diagnose: the same diagnoses, no tables, and no test that passed without one.
    const std::string text = DiagnosisText(tests, "\n");
    EXPECT_EQ(text.find("診断 基板内ループ試験"), 0u) << text;
    EXPECT_EQ(text.find("D/A確認"), std::string::npos) << text;
    EXPECT_EQ(text.find("名前"), std::string::npos) << text;

    EXPECT_EQ(DiagnosisTable({}, "\r\n").text, "診断できる試験はありません。\r\n");
}

// A run on the simulated board with a dead converter: the window's control holds the failed
// test first and the converter's check points outside their band as its red rows, and only
// those.
TEST(DiagnosisWindow, TheDeadConvertersPointsAreTheRedRows) {
    std::string error;
    auto board =
        SimBoard::create(writeTextFile("diagnosis_window.ini", "[board]\nadcDead = 2\n"), error);
    ASSERT_TRUE(board) << error;
    HeadlessSession h(*board);
    h.session().session().memory().setDspFilePath(std::string(ZORVANE_SOURCE_DIR) +
                                                  "/data/zv2test.idm");
    h.setRunList({TestCatalogue[8].name, TestCatalogue[0].name, TestCatalogue[5].name});
    h.run();
    ASSERT_EQ(h.status(), "異常終了");
    DiagnosisDialog& window = h.session().session().diagnosisDialog();
    window.create(&h.session());
    const ui::ControlState& shown = window.state(diagwin::Text);
    const auto lines = linesOf(shown.text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "診断 基板外ループ試験(D/A, A/D部確認) (1回目) = 異常");
    std::vector<std::string> redNames;
    for (const ui::RowColor& r : shown.rowColors) {
        EXPECT_EQ(r.color, ui::kRed);
        ASSERT_LT(r.row, lines.size());
        redNames.push_back(lines[r.row].substr(4, lines[r.row].find(' ', 4) - 4));
    }
    EXPECT_EQ(redNames, (std::vector<std::string>{"A/D2.pixel128", "A/D2.pixel256", "A/D2.pixel384",
                                                  "A/D2.pixel511"}))
        << shown.text;
    // A text set otherwise has no red rows left over.
    window.setItemText(diagwin::Text, "x");
    EXPECT_TRUE(window.state(diagwin::Text).rowColors.empty());
    window.destroy();
}
