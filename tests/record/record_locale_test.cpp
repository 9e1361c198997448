// A window run under the locales operators use: Qt switches the C library to the user's
// locale, and a comma-decimal one once made records that nothing could read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QListWidget>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "record/history_window.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "session/qt_window_fixture.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"

namespace {

// The locale by its name, from the system or else from a private copy made with localedef
// in the build folder (no root needed); false where neither can be had.
bool useLocale(const std::string& name) {
    unsetenv("LOCPATH");
    if (std::setlocale(LC_ALL, name.c_str())) return true;
    const std::string dir = ZORVANE_BINARY_DIR "/scratch/locale";
    const std::string base = name.substr(0, name.find('.'));
    struct stat info {};
    if (::stat((dir + "/" + name + "/LC_NUMERIC").c_str(), &info) != 0) {
        std::filesystem::create_directories(dir);
        std::string make =
            "localedef -i " + base + " -f UTF-8 '" + dir + "/" + name + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0 && ::stat((dir + "/" + name).c_str(), &info) != 0)
            return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

}  // namespace

TEST(RecordLocales, AWindowRunReadsBackAndIsListedInEveryLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const std::string locale : {"C", "ja_JP.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(useLocale(locale)) << "the locales package is needed for " << locale;
        // What the window writes with is the C library's number format of that locale.
        if (locale == "de_DE.UTF-8") {
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        }

        const std::string dir = scratchPath("results-" + locale);
        std::filesystem::remove_all(dir);
        std::string error;
        auto board = SimBoard::create("", error);
        ASSERT_TRUE(board) << error;
        {
            QtWindowFixture window(*board);
            record::RunRecorder recorder;
            recorder.resultsDirectory = dir;
            window.dialog().session().setRunObserver(&recorder);
            window.addToRunList({14, 14});
            ASSERT_TRUE(window.runAndWait());
            EXPECT_EQ(window.status(), QStringLiteral("正常終了"));
            window.dialog().session().setRunObserver(nullptr);

            auto rec = record::loadRecord(recorder.lastRecordPath(), error);
            ASSERT_TRUE(rec) << error;
            ASSERT_EQ(rec->tests.size(), 2u);
            ASSERT_TRUE(rec->closing);
            EXPECT_EQ(rec->verdictText(), "正常終了");
            EXPECT_EQ(readTextFile(recorder.lastRecordPath()).find("\"seconds\":0,"),
                      std::string::npos);

            record::HistoryWindow history;
            history.resultsDirectory = dir;
            history.create(&window.dialog());
            ASSERT_EQ(history.entries().size(), 1u);
            EXPECT_EQ(history.entries()[0].verdict, "正常終了");
            auto* list =
                dynamic_cast<QListWidget*>(ui::controlWidget(history, record::historywin::Runs));
            ASSERT_TRUE(list);
            ASSERT_EQ(list->count(), 1);
            EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("正常終了")));
            history.destroy();
        }
        flushDeletes();
    }
    unsetenv("LOCPATH");
    std::setlocale(LC_ALL, before.c_str());
}
