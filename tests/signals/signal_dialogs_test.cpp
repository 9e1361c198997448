/*
 * Drives the parameter dialogs of the signal checks as an operator would, and then the parameter
 * files that fill the same blocks without a dialog. Ticks and typing in the D/A and blanking
 * dialogs reach the session's block when 設定 is clicked, whereas the sync output radio buttons
 * store at once. The checks then read the block, so several tests run a check after the dialog to
 * see the effect. Files go through loadParams under the same rules, with refusals returned as text
 * instead of a message box.
 */
#include <gtest/gtest.h>

#include <functional>

#include "boardtests/signals/signal_tests.h"
#include "platform/ini_file.h"
#include "platform/json.h"
#include "signals/signals_support.h"
#include "ui/backend.h"

using namespace signaltest;
using namespace signalids;

namespace {

class SignalDialogs : public FakeBoardSession {};

// The D/A and blanking dialogs follow the same 設定 rules over their own ids and block.
struct PairDialog {
    const char* name;
    // The number under which parameterDialog must return this same dialog object.
    int catalogueIndex;
    const char* caption;
    int check1, edit1, check2, edit2;
    const char *missing1, *missing2;
    // Returns a reference to the session's own dialog, so its state carries over between calls.
    // The lambdas below name the return type for that reason: deduced, it would drop the
    // reference.
    std::function<ui::Dialog&(MainTestDialog&)> dialog;
    // The block as {selected1, selected2, text1, text2, value1, value2}.
    std::function<std::tuple<int32_t, int32_t, std::string, std::string, uint32_t, uint32_t>(
        MainTestDialog&)>
        block;
    // Runs the check on the block as stored, to show what a dialog's outcome means for it.
    int32_t (*check)(MainTestDialog&);
    const char* nothingSelected;
};

const PairDialog kPairDialogs[] = {
    {"D/A", 7, "D/A確認", Dac1Check, Dac1Edit, Dac2Check, Dac2Edit,
     "D/AC1データが指定されていません", "D/AC2データが指定されていません",
     [](MainTestDialog& s) -> ui::Dialog& {
         return s.session().signalChecks().daCheckParamDialog();
     },
     [](MainTestDialog& s) {
         // The tuple copies the fields into one common order, so a single comparison covers the
         // whole block of either dialog.
         const auto& p = s.session().signalChecks().daCheckParams();
         return std::tuple{p.dac1Selected, p.dac2Selected, p.dac1Text,
                           p.dac2Text,     p.dac1Value,    p.dac2Value};
     },
     [](MainTestDialog& s) {
         return DaCheckTest(s.session(), s.session().signalChecks().daCheckParams());
     },
     "パラメータが指定されていません\r\n"},
    {"blanking", 12, "ブランキング出力確認", FoCheck, FoEdit, Fl0Check, Fl0Edit,
     "FOデータが指定されていません", "FL0データが指定されていません",
     [](MainTestDialog& s) -> ui::Dialog& {
         return s.session().signalChecks().blankingParamDialog();
     },
     [](MainTestDialog& s) {
         const auto& p = s.session().signalChecks().blankingParams();
         return std::tuple{p.foSelected, p.fl0Selected, p.foText, p.fl0Text, p.foValue, p.fl0Value};
     },
     [](MainTestDialog& s) {
         return BlankingCheckTest(s.session(), s.session().signalChecks().blankingParams());
     },
     "パラメータが指定されていません。\r\n"},
};

TEST_F(SignalDialogs, SettingsConvertBothEditsAsHexWhetherSelectedOrNot) {
    for (const auto& d : kPairDialogs) {
        SCOPED_TRACE(d.name);
        ui::Dialog& dlg = d.dialog(s());
        ASSERT_EQ(s().session().parameterDialog(d.catalogueIndex), &dlg);
        ASSERT_TRUE(dlg.create(&s()));
        EXPECT_EQ(dlg.title(), d.caption);
        // Conversion stops at the first character that is not a hex digit: "12g" gives 0x12 and
        // "xyz" gives 0. A leading 0x is accepted, and "-1" wraps round to 0xffffffff.
        const std::pair<const char*, uint32_t> conversions[] = {
            {"1ff", 0x1ff}, {"xyz", 0}, {"0x10", 0x10}, {"12g", 0x12}, {"-1", 0xffffffff}};
        for (const auto& [text, value] : conversions) {
            SCOPED_TRACE(text);
            // userClick toggles a check box and the dialog stays open between rounds, so the click
            // is made only when the box is not yet in the wanted state.
            if (!dlg.isChecked(d.check1)) dlg.userClick(d.check1);
            if (dlg.isChecked(d.check2)) dlg.userClick(d.check2);
            dlg.userType(d.edit1, text);
            dlg.userType(d.edit2, "a");
            dlg.userClick(Settings);
            // The second output is unticked, yet its text "a" is stored and converted to 0xa.
            EXPECT_EQ(d.block(s()),
                      std::tuple(1, 0, std::string(text), std::string("a"), value, 0xau));
        }
        EXPECT_TRUE(h->boxes().boxes().empty());
        dlg.userClick(ui::IDOK);
        EXPECT_FALSE(dlg.isOpen());
    }
}

// A refusal changes part of the block: both selections become 0 and the new texts are stored, but
// the numbers stay those of the last accepted 設定. Clearing both selections keeps a check from
// running on the old numbers.
TEST_F(SignalDialogs, ATickedOutputWithoutDataIsRefusedAndClearsBothSelections) {
    struct Row {
        const char* name;
        bool tick1, tick2;
        const char *text1, *text2;
        // Whether the first output's message is expected. With both texts empty, the first output
        // is reported and the second is not mentioned.
        bool firstMessage;
    };
    const Row rows[] = {
        {"first empty", true, true, "", "5", true},
        {"second empty", true, true, "5", "", false},
        {"both empty", true, true, "", "", true},
        {"second alone, empty", false, true, "5", "", false},
    };
    for (const auto& d : kPairDialogs) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(d.name) + ": " + row.name);
            // The loop shares one recorder of message boxes, so earlier refusals must go before
            // the count of one below means anything.
            h->boxes().clearRecords();
            ui::Dialog& dlg = d.dialog(s());
            dlg.create(&s());
            // A previous accepted 設定 leaves values that a refusal must not touch.
            dlg.userType(d.edit1, "11");
            dlg.userType(d.edit2, "22");
            // Accepted whatever the ticks are at this point, since neither text is empty. It adds
            // no message box, as the count below confirms.
            dlg.userClick(Settings);
            if (dlg.isChecked(d.check1) != row.tick1) dlg.userClick(d.check1);
            if (dlg.isChecked(d.check2) != row.tick2) dlg.userClick(d.check2);
            dlg.userType(d.edit1, row.text1);
            dlg.userType(d.edit2, row.text2);
            dlg.userClick(Settings);

            auto boxes = h->boxes().boxes();
            // An ASSERT, because the next lines read boxes[0].
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, row.firstMessage ? d.missing1 : d.missing2);
            EXPECT_EQ(boxes[0].caption, "パラメータエラー");
            EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
            EXPECT_EQ(d.block(s()), std::tuple(0, 0, std::string(row.text1), std::string(row.text2),
                                               0x11u, 0x22u));
            EXPECT_TRUE(dlg.isOpen()) << "the dialog stays open for a correction";
            // Closed by hand, because the next row creates the same dialog again.
            dlg.userClose();
        }
    }
}

TEST_F(SignalDialogs, RefusedSettingsLeaveTheCheckRefusingForWantOfASelection) {
    for (const auto& d : kPairDialogs) {
        SCOPED_TRACE(d.name);
        s().session().replaceLog("");
        ui::Dialog& dlg = d.dialog(s());
        dlg.create(&s());
        if (!dlg.isChecked(d.check1)) dlg.userClick(d.check1);
        dlg.userType(d.edit1, "");
        dlg.userClick(Settings);
        dlg.userClose();
        // The refused 設定 cleared the selection, so the check returns 87 as if no output had been
        // ticked and does not touch the board.
        EXPECT_EQ(d.check(s()), 87);
        EXPECT_EQ(s().session().logText(), d.nothingSelected);
        EXPECT_TRUE(board.calls().empty());
    }
}

TEST_F(SignalDialogs, OpeningShowsTheStoredSelectionsAndTextsAndClosingStoresNothing) {
    for (const auto& d : kPairDialogs) {
        SCOPED_TRACE(d.name);
        ui::Dialog& dlg = d.dialog(s());
        dlg.create(&s());
        EXPECT_FALSE(dlg.isChecked(d.check1));
        EXPECT_FALSE(dlg.isChecked(d.check2));
        dlg.userClick(d.check2);
        dlg.userType(d.edit1, "abc");
        dlg.userType(d.edit2, "0x7f");
        // What is stored here is what must come back: the second output ticked, with the texts
        // "abc" and "0x7f". The tick and the "999" that follow are never stored.
        dlg.userClick(Settings);
        dlg.userClick(d.check1);
        dlg.userType(d.edit2, "999");
        dlg.userClick(ui::IDOK);  // 閉じる: the last ticks and typing are dropped
        dlg.create(&s());
        EXPECT_FALSE(dlg.isChecked(d.check1));
        EXPECT_TRUE(dlg.isChecked(d.check2));
        EXPECT_EQ(dlg.itemText(d.edit1), "abc");
        EXPECT_EQ(dlg.itemText(d.edit2), "0x7f");
        // The first output is not selected but keeps its text and its value 0xabc, ready for when
        // it is ticked later.
        EXPECT_EQ(d.block(s()),
                  std::tuple(0, 1, std::string("abc"), std::string("0x7f"), 0xabcu, 0x7fu));
        dlg.userClose();
    }
}

// This dialog needs no 設定: a click on either radio button changes ledOn straight away, so closing
// by the close box or by 閉じる has nothing left to store or undo.
TEST_F(SignalDialogs, SyncOutRadioClicksStoreAtOnce) {
    SyncOutParamDialog& dlg = s().session().signalChecks().syncOutParamDialog();
    ASSERT_EQ(s().session().parameterDialog(11), &dlg);
    // Not each number has a dialog: 8 and 13 give null, so a caller has to test the result.
    EXPECT_EQ(s().session().parameterDialog(8), nullptr);
    EXPECT_EQ(s().session().parameterDialog(13), nullptr);
    ASSERT_TRUE(dlg.create(&s()));
    EXPECT_EQ(dlg.title(), "基板同期信号出力確認");
    EXPECT_TRUE(dlg.isChecked(LedOn)) << "ledOn starts as 1";
    EXPECT_FALSE(dlg.isChecked(LedOff));
    dlg.userClick(LedOff);
    EXPECT_EQ(s().session().signalChecks().syncOutParams().ledOn, 0);
    dlg.userClose();
    EXPECT_EQ(s().session().signalChecks().syncOutParams().ledOn, 0)
        << "the close box keeps the value";

    EXPECT_EQ(SyncOutputCheckTest(s().session(), s().session().signalChecks().syncOutParams()), 0);
    // Index 3 is the fourth register write, the one that carries the LED value after 0x80006012
    // has been put in the address register.
    EXPECT_EQ(board.callsOf("BoardWriteRegister")[3], writeReg(0x94, 0));
    EXPECT_EQ(s().session().logText(),
              "治具ボードのSYNC OUT LEDがOFFであることを確認してください\r\n");

    dlg.create(&s());
    EXPECT_TRUE(dlg.isChecked(LedOff));
    dlg.userClick(LedOn);
    EXPECT_EQ(s().session().signalChecks().syncOutParams().ledOn, 1);
    dlg.userClick(ui::IDOK);
    EXPECT_FALSE(dlg.isOpen());
}

// ---- Headless parameter files ----

std::optional<platform::IniFile> paramsFile(const std::string& text) {
    std::string error;
    auto file = platform::IniFile::parse(text, "p.ini", error);
    EXPECT_TRUE(file) << error;
    return file;
}

TEST_F(SignalDialogs, ParameterFilesAreStoredAsTheDialogsWouldStoreThem) {
    // "xyz" would convert to 0 and "-1" to 0xffffffff in the dialog, and the file must give the
    // same. An unselected output may carry any text without a refusal.
    auto file = paramsFile(
        "[DaCheckParams]\ndac1Selected = 1\ndac1Text = 1ff\ndac2Selected = 1\ndac2Text = 0x10\n"
        "[SyncOutParams]\nledOn = 0\n"
        "[BlankingParams]\nfoSelected = 0\nfoText = xyz\nfl0Selected = 1\nfl0Text = -1\n");
    std::string error;
    ASSERT_TRUE(s().session().signalChecks().loadParams(s(), *file, error)) << error;
    EXPECT_EQ(file->finish(), "");
    EXPECT_EQ(std::tuple(s().session().signalChecks().daCheckParams().dac1Selected,
                         s().session().signalChecks().daCheckParams().dac2Selected,
                         s().session().signalChecks().daCheckParams().dac1Value,
                         s().session().signalChecks().daCheckParams().dac2Value,
                         s().session().signalChecks().daCheckParams().dac1Text),
              std::tuple(1, 1, 0x1ffu, 0x10u, std::string("1ff")));
    EXPECT_EQ(s().session().signalChecks().syncOutParams().ledOn, 0);
    EXPECT_EQ(std::tuple(s().session().signalChecks().blankingParams().foSelected,
                         s().session().signalChecks().blankingParams().fl0Selected,
                         s().session().signalChecks().blankingParams().foValue,
                         s().session().signalChecks().blankingParams().fl0Value),
              std::tuple(0, 1, 0u, 0xffffffffu));
    // Loading applies the dialogs' rules but must leave no dialog open and show no message box, as
    // there may be no operator to answer.
    EXPECT_FALSE(s().session().signalChecks().daCheckParamDialog().isOpen());
    EXPECT_TRUE(h->boxes().boxes().empty());

    platform::Json params = platform::Json::object();
    s().session().signalChecks().reportParams(params);
    const std::string text = platform::jsonText(params, false);
    EXPECT_NE(text.find("\"DaCheckParams\""), std::string::npos);
    // The report writes values in decimal, so the text 1ff appears as 511.
    EXPECT_NE(text.find("\"dac1Value\": 511"), std::string::npos) << text;
    // The line breaks and spaces are part of the comparison, so a change of the JSON indentation
    // fails here too.
    EXPECT_NE(text.find("\"SyncOutParams\": {\n    \"ledOn\": 0\n  }"), std::string::npos) << text;
    EXPECT_NE(text.find("\"fl0Text\": \"-1\""), std::string::npos) << text;
}

TEST_F(SignalDialogs, ParameterFileRefusalsCarryTheDialogsMessage) {
    // A refusal by the dialog's rules names the line of the section header, since a missing text
    // has no line of its own; the blank first line moves it to 2 in the third row. A value that is
    // not 0 or 1 names the line of its key.
    const std::pair<const char*, const char*> rows[] = {
        {"[DaCheckParams]\ndac1Selected = 1\n",
         "p.ini:1: [DaCheckParams] refused: D/AC1データが指定されていません (パラメータエラー)"},
        {"[DaCheckParams]\ndac1Selected = 1\ndac1Text = 3\ndac2Selected = 1\n",
         "p.ini:1: [DaCheckParams] refused: D/AC2データが指定されていません (パラメータエラー)"},
        {"\n[BlankingParams]\nfl0Selected = 1\nfl0Text =\n",
         "p.ini:2: [BlankingParams] refused: FL0データが指定されていません (パラメータエラー)"},
        {"[DaCheckParams]\ndac1Selected = yes\n",
         "p.ini:2: [DaCheckParams] dac1Selected takes 0 or 1"},
        {"[SyncOutParams]\nledOn = 2\n", "p.ini:2: [SyncOutParams] ledOn takes 0 or 1"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        auto file = paramsFile(text);
        std::string error;
        EXPECT_FALSE(s().session().signalChecks().loadParams(s(), *file, error));
        EXPECT_EQ(error, message);
    }
    EXPECT_TRUE(h->boxes().boxes().empty()) << "the refusal is reported once, by the caller";
    // Two of the files above set dac1Selected = 1 before being refused, yet no selection is left
    // behind for a later check to use.
    EXPECT_EQ(s().session().signalChecks().daCheckParams().dac1Selected, 0);
}

}  // namespace
