// What a screen reader hears of the main window on the Qt backend: each control's role, and
// the name the window shows for it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QWidget>

#include "session/qt_window_fixture.h"
#include "support/fake_board.h"
#include "ui/accessible_names.h"

namespace {

struct Expected {
    int id;
    QAccessible::Role role;
    const char* name;
};

}  // namespace

TEST(QtAccessibility, EveryControlOfTheMainWindowHasItsRoleAndTheNameTheWindowShows) {
    FakeBoard board;
    QtWindowFixture main(board);
    const Expected expected[] = {
        {mainwin::RunList, QAccessible::List, "実行テスト"},
        {mainwin::Catalogue, QAccessible::List, "試験項目一覧"},
        {mainwin::Add, QAccessible::Button, "<< 追加"},
        {mainwin::Run, QAccessible::Button, "テスト実行"},
        {mainwin::PolicyStop, QAccessible::RadioButton, "中止"},
        {mainwin::PolicyContinue, QAccessible::RadioButton, "継続"},
        {mainwin::BoardId, QAccessible::ComboBox, "基板ID："},
        {mainwin::RepeatCount, QAccessible::EditableText, "実行回数："},
        {mainwin::PassCounter, QAccessible::EditableText, "実行状況 実行回数"},
        {mainwin::Elapsed, QAccessible::EditableText, "所要時間(s)"},
        {mainwin::LogPane, QAccessible::EditableText, "実行中表示"},
    };
    for (const Expected& e : expected) {
        QWidget* w = ui::controlWidget(main.dialog(), e.id);
        ASSERT_NE(w, nullptr) << e.id;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(control->role(), e.role) << e.name;
        // On X11 a combo box's name is what it shows; the name it is given is its property.
        const QString name = e.role == QAccessible::ComboBox ? w->accessibleName()
                                                             : control->text(QAccessible::Name);
        EXPECT_EQ(name.toStdString(), e.name) << e.id;
    }
    // The combo box is labelled by 基板ID：, whatever it shows.
    QAccessibleInterface* boardId =
        QAccessible::queryAccessibleInterface(ui::controlWidget(main.dialog(), mainwin::BoardId));
    ASSERT_NE(boardId, nullptr);
    bool labelled = false;
    for (const auto& [other, relation] : boardId->relations(QAccessible::Label))
        labelled = labelled || other->text(QAccessible::Name) == QStringLiteral("基板ID：");
    EXPECT_TRUE(labelled);
    // 中止 and 継続 are one set: the arrow keys move between them, and the window, not Qt,
    // decides which is checked.
    auto* stop =
        qobject_cast<QAbstractButton*>(ui::controlWidget(main.dialog(), mainwin::PolicyStop));
    auto* go =
        qobject_cast<QAbstractButton*>(ui::controlWidget(main.dialog(), mainwin::PolicyContinue));
    ASSERT_TRUE(stop && go && stop->group());
    EXPECT_EQ(stop->group(), go->group());
    EXPECT_FALSE(stop->group()->exclusive());
    // Nothing the operator can reach goes unnamed.
    for (const auto& [id, state] : main.dialog().states()) {
        QWidget* w = ui::controlWidget(main.dialog(), id);
        if (!w || !w->focusPolicy()) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << "control " << id;
    }
}

TEST(QtAccessibility, NamesComeFromTheCaptionOrTheLabelBefore) {
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.controls = {
        {ui::kNoId, K::Static, "ファイル名(&F):", 0, 0, 10, 8},
        {10, K::Edit, "C:\\data.bin", 0, 0, 10, 8},  // its first text, not its name
        {11, K::PushButton, "参照(&B)...", 0, 0, 10, 8},
        {ui::kNoId, K::GroupBox, "結果", 0, 0, 10, 8},
        {12, K::Edit, "", 0, 0, 10, 8, ui::MultiLine},
        {13, K::ListBox, "", 0, 0, 10, 8},
        {14, K::CheckBox, "A && B", 0, 0, 10, 8},
        {ui::kNoId, K::GroupBox, "バンク指定（コンペアのみ複数指定可）", 0, 0, 10, 8},
        {15, K::CheckBox, "0", 0, 0, 10, 8},  // a number says which, the group what
        {16, K::Edit, "", 0, 0, 10, 8, ui::StyleNone, 0, 0, "走査バンク 0 の回数"},
    };
    const char* names[] = {"ファイル名(F):", "ファイル名(F):",
                           "参照(B)...",     "結果",
                           "結果",           "結果",
                           "A & B",          "バンク指定（コンペアのみ複数指定可）",
                           "バンク指定 0",   "走査バンク 0 の回数"};
    for (std::size_t i = 0; i < t.controls.size(); ++i)
        EXPECT_EQ(ui::accessibleName(t, i), names[i]) << i;
    ui::DialogTemplate unlabelled;
    unlabelled.controls = {{10, K::Edit, "", 0, 0, 10, 8}};
    EXPECT_EQ(ui::accessibleName(unlabelled, 0), "");
}
