// List boxes as the dialog keeps them: the selection follows its entries through inserts,
// deletes and sorted adds, and a list of several selections keeps them all.
#include <gtest/gtest.h>

#include <functional>

#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/headless_backend.h"

namespace {

using ui::ControlKind;

constexpr int kSingle = 10, kSorted = 11, kMulti = 12;

// Three list boxes side by side, one of each kind under test. The dialog works on its kept state,
// so most cases below never create a window; selectionChanges counts the notifications of all
// three lists together.
class Lists : public ui::Dialog {
  public:
    // The template is built by a lambda called on the spot, because the base class needs it before
    // any member of Lists exists.
    Lists()
        : ui::Dialog([] {
              ui::DialogTemplate t;
              t.title = "リスト";
              t.width = 200;
              t.height = 100;
              t.controls = {
                  {kSingle, ControlKind::ListBox, "", 4, 4, 60, 80},
                  {kSorted, ControlKind::ListBox, "", 68, 4, 60, 80, ui::Sorted},
                  {kMulti, ControlKind::ListBox, "", 132, 4, 60, 80, ui::MultiSelect},
              };
              return t;
          }()) {}
    int selectionChanges = 0;

  protected:
    void onCommand(int, ui::Notify code) override {
        if (code == ui::Notify::SelectionChanged) ++selectionChanges;
    }
};

// The entries are added in sorted order, so an index means the same entry in the sorted list as in
// the others: 2 is "f" everywhere.
void fill(ui::Dialog& d, int id) {
    for (const char* s : {"b", "d", "f", "h"}) d.addString(id, s);
}

}  // namespace

// Each case selects by index, changes the list once and checks the indices again. Inserting "a" at
// 0 moves the selected "f" from 2 to 3, while inserting "g" at 3 leaves it at 2; deleting "f"
// itself leaves nothing selected.
TEST(DialogLists, TheSelectionFollowsItsEntry) {
    const struct {
        const char* what;
        int id;
        std::vector<int> selectedBefore;
        std::function<void(ui::Dialog&, int)> change;
        std::vector<int> selectedAfter;
        std::string firstSelected;  // the entry currentSelection names afterwards
    } cases[] = {
        {"insert before",
         kSingle,
         {2},
         [](ui::Dialog& d, int id) { d.insertString(id, 0, "a"); },
         {3},
         "f"},
        {"insert after",
         kSingle,
         {2},
         [](ui::Dialog& d, int id) { d.insertString(id, 3, "g"); },
         {2},
         "f"},
        {"sorted add before",
         kSorted,
         {2},
         [](ui::Dialog& d, int id) { d.addString(id, "c"); },
         {3},
         "f"},
        {"delete before",
         kSingle,
         {2},
         [](ui::Dialog& d, int id) { d.deleteString(id, 0); },
         {1},
         "f"},
        {"delete the selected",
         kSingle,
         {2},
         [](ui::Dialog& d, int id) { d.deleteString(id, 2); },
         {},
         ""},
        {"several: insert between",
         kMulti,
         {0, 2, 3},
         [](ui::Dialog& d, int id) { d.insertString(id, 1, "c"); },
         {0, 3, 4},
         "b"},
        {"several: delete the first",
         kMulti,
         {0, 2, 3},
         [](ui::Dialog& d, int id) { d.deleteString(id, 0); },
         {1, 2},
         "f"},
        {"several: one chosen alone",
         kMulti,
         {0, 2, 3},
         [](ui::Dialog& d, int id) { d.setCurrentSelection(id, 1); },
         {1},
         "d"},
        {"several: cleared",
         kMulti,
         {0, 2},
         [](ui::Dialog& d, int id) { d.resetContent(id); },
         {},
         ""},
    };
    for (const auto& c : cases) {
        Lists d;
        fill(d, c.id);
        d.setSelectedItems(c.id, c.selectedBefore);
        // Stops here if the starting selection did not take, as the result after the change would
        // then prove nothing.
        ASSERT_EQ(d.selectedItems(c.id), c.selectedBefore) << c.what;
        c.change(d, c.id);
        EXPECT_EQ(d.selectedItems(c.id), c.selectedAfter) << c.what;
        // With several entries selected, currentSelection names the lowest: 0, 3 and 4 give entry
        // 0, "b". With none selected, the text looked up must be empty.
        EXPECT_EQ(d.itemString(c.id, d.currentSelection(c.id)), c.firstSelected) << c.what;
    }
}

TEST(DialogLists, SeveralSelectionsOnlyWhereTheListTakesThem) {
    Lists d;
    fill(d, kSingle);
    fill(d, kMulti);
    // Out of range, repeated and unordered indices come out ascending and once each.
    d.setSelectedItems(kMulti, {3, 7, 1, -1, 3});
    EXPECT_EQ(d.selectedItems(kMulti), (std::vector<int>{1, 3}));
    EXPECT_EQ(d.currentSelection(kMulti), 1);
    // A single-selection list keeps the first.
    d.setSelectedItems(kSingle, {2, 0});
    EXPECT_EQ(d.selectedItems(kSingle), (std::vector<int>{0}));

    ui::HeadlessBackend backend;
    ui::setBackend(&backend);
    ASSERT_TRUE(d.create());
    fill(d, kMulti);
    d.userSelectItems(kMulti, {0, 2});
    d.userSelect(kMulti, 3);  // a plain click: that entry alone
    EXPECT_EQ(d.selectedItems(kMulti), (std::vector<int>{3}));
    // One notification for each of the two user actions. The selections set by the program earlier
    // in this test must not have added to the count.
    EXPECT_EQ(d.selectionChanges, 2);
    // The backend is a local declared after the dialog and so dies first; the window has to be
    // gone and the global pointer cleared before that.
    d.destroy();
    ui::setBackend(nullptr);
}
