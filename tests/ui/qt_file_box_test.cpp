// The Qt file boxes in Japanese: Qt's own views of the folder (kinds, sizes, dates) and the
// places side bar, as the operator reads them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/scratch.h"
#include "ui/backend.h"
#include "ui/qt/qt_backend.h"

namespace {

// The row of a name in the file box's detail view, or an invalid index.
QModelIndex rowOf(QAbstractItemView* view, const QString& name) {
    QAbstractItemModel* model = view->model();
    // Only the rows under the view's root are searched, which are the entries of the folder on
    // show; the model itself holds the tree above it too.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        if (model->index(row, 0, root).data().toString() == name) return model->index(row, 0, root);
    return {};
}

}  // namespace

TEST(QtFileBox, KindsDatesAndPlacesReadInJapanese) {
    ASSERT_TRUE(ui::installQtTranslations()) << "qt6-translations-l10n is not installed";
    ui::QtBackend backend;
    ui::setBackend(&backend);
    const std::string folder = scratchPath("file-box");
    std::filesystem::create_directories(folder + "/results");
    writeTextFile(folder + "/data.bin", std::string(2048, 'x'));
    // The current folder belongs to the whole process, so it is kept here and put back at the end.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder));

    // A failed ASSERT inside the lambda leaves only the lambda, not the test. This flag, set on
    // its last line, shows that all the checks were reached.
    bool looked = false;
    // Queued before the box opens, because openFileDialog returns only once the box is closed: the
    // checks run from the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Rejects the box on every way out of the lambda, a failed ASSERT included. Without it the
        // modal loop would go on and the test would hang.
        struct Close {
            QFileDialog* box;
            ~Close() { box->reject(); }
        } close{box};
        box->setViewMode(QFileDialog::Detail);
        // Narrow, as Qt may bring the side bar back from an earlier box; then the box's turn.
        auto* splitter = box->findChild<QSplitter*>(QStringLiteral("splitter"));
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({40, splitter->width() - 40});
        QTest::qWait(100);
        auto* details = box->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        // Qt's file system model gathers a folder's entries in the background, so the row may
        // appear some time after the box does.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(details, "data.bin").isValid(); }, 5000));
        const QModelIndex file = rowOf(details, "data.bin");
        const QModelIndex subfolder = rowOf(details, "results");
        ASSERT_TRUE(subfolder.isValid());

        // The columns of Qt's model are name, size, kind and date, counted from 0.
        const QString date = file.siblingAtColumn(3).data().toString();
        const QDateTime modified =
            QFileInfo(QString::fromStdString(folder + "/data.bin")).lastModified();
        EXPECT_EQ(
            date,
            QLocale(QLocale::Japanese, QLocale::Japan).toString(modified, QLocale::ShortFormat));
        // The comparison above follows whatever format QLocale gives; this pins the year first
        // with four digits, then month and day with two each.
        EXPECT_TRUE(std::regex_search(date.toStdString(), std::regex("^\\d{4}/\\d{2}/\\d{2} ")))
            << date.toStdString();
        const std::string size = file.siblingAtColumn(1).data().toString().toStdString();
        EXPECT_EQ(size.find("bytes"), std::string::npos) << size;
        for (const QModelIndex& row : {file, subfolder}) {
            const std::string kind = row.siblingAtColumn(2).data().toString().toStdString();
            // No Latin letter may stand anywhere in the kind, so even a Japanese word with an
            // English extension beside it fails.
            EXPECT_TRUE(std::regex_search(kind, std::regex("^[^A-Za-z]*$")))
                << "kind in English: " << kind;
        }

        auto* places = box->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(places, nullptr);
        const QFontMetrics metrics(places->font());
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex entry = places->model()->index(row, 0);
            const QString text = entry.data().toString();
            // The larger of the view's own hint and the measured text plus icon, so a hint that is
            // too small cannot hide a clipped entry.
            const int needed =
                std::max(places->sizeHintForIndex(entry).width(),
                         metrics.horizontalAdvance(text) + places->iconSize().width());
            EXPECT_LE(needed, places->viewport()->width()) << "cut short: " << text.toStdString();
        }
        looked = true;
    });
    ui::openFileDialog(nullptr, "", "*.*");
    EXPECT_TRUE(looked);
    QDir::setCurrent(before);
    ui::setBackend(nullptr);
}
