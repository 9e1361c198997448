#pragma once
// A dialog is its template plus handlers. The Dialog object holds the state of every
// control (text, checks, list items, selection, enabled, surfaces), so handler code reads
// and writes controls by id whether or not a real window shows them. A backend (Qt or
// headless) creates the window, mirrors the state into widgets and turns the operator's
// actions into the user*() calls below. Everything here runs on the window thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/surface.h"

namespace ui {

class TextLog;

enum class Notify { Clicked, DoubleClicked, SelectionChanged, EditChanged };

// How much the operator needs a control to stay in sight when the program opens another
// window over its own: always (never covered), its lists and buttons, its log, or not at all.
enum class InSight { NotNeeded, Always, Lists, Log };

// A row of a multi-line rich edit drawn in a colour of its own: rows count from 0, each ended
// by the text's "\n" (a "\r" before it belongs to the line end).
struct RowColor {
    std::size_t row = 0;
    Rgb color;
    bool operator==(const RowColor&) const = default;
};

struct ControlState {
    const ControlLayout* layout = nullptr;
    std::string text;
    uint64_t textChanges = 0;  // counts changes of text: a view showing it in place looks again
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    std::vector<std::string> items;  // list box and combo box entries
    int selection = -1;              // MultiSelect lists: the first selected entry
    std::vector<int> selectedItems;  // MultiSelect lists: every selected entry, ascending
    Rgb color = kBlack;              // rich edit text colour
    // Multi-line rich edits: the rows of a colour of their own, ascending.
    std::vector<RowColor> rowColors;
    bool bold = false;
    int extraHeightTwips = 0;  // rich edit character height above the default
    TextLog* log = nullptr;    // multi-line edits whose text lives in a TextLog
    Surface surface;           // Frame controls: what the control shows
};

class Dialog {
  public:
    explicit Dialog(DialogTemplate dialogTemplate);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& dialogTemplate() const { return template_; }

    // Lifecycle. create() makes a modeless window and returns false if one is open already.
    bool create(Dialog* owner = nullptr);
    // Shows the window modally and returns the code given to endDialog().
    int doModal(Dialog* owner = nullptr);
    void endDialog(int code);
    void destroy();  // closes the window without any handler
    bool isOpen() const { return open_; }
    bool isModal() const { return modal_; }
    Dialog* owner() const { return owner_; }

    // Controls.
    bool hasItem(int id) const;
    std::string itemText(int id) const;
    void setItemText(int id, std::string_view text);
    // The same, the text moved in rather than copied (a dump of a megabyte).
    void takeItemText(int id, std::string text);
    // Lets write change the control's text where it lies, then shows the change: a dump
    // written into the store the window shows it from.
    void rewriteItemText(int id, const std::function<void(std::string&)>& write);
    // The control's text keeps its store from one opening of the window to the next, at least
    // `bytes` large and with its pages touched once now, so a text of that size is written
    // into it later without an allocation or a page fault. Its text is as it was.
    void keepItemTextStore(int id, std::size_t bytes);
    void enableItem(int id, bool enabled);
    bool isItemEnabled(int id) const;
    void showItem(int id, bool visible);
    bool isChecked(int id) const;
    void checkItem(int id, bool checked);
    void checkRadioButton(int firstId, int lastId, int checkId);

    int addString(int id, std::string_view text);  // returns the index; Sorted lists sort
    void insertString(int id, int index, std::string_view text);
    void deleteString(int id, int index);
    void resetContent(int id);
    int itemCount(int id) const;
    std::string itemString(int id, int index) const;
    int currentSelection(int id) const;
    void setCurrentSelection(int id, int index);  // a MultiSelect list: that entry alone
    // Every selected entry, ascending (a single-selection list: none or its one).
    std::vector<int> selectedItems(int id) const;
    void setSelectedItems(int id, std::vector<int> indices);
    // First entry at or after `start` whose text begins with `prefix` (ignoring ASCII case).
    int findString(int id, std::string_view prefix, int start = 0) const;

    void setTextFormat(int id, Rgb color, bool bold, int extraHeightTwips);
    // A multi-line rich edit's text with rows in colours of their own (the others keep the
    // control's colour), in one change. A text set otherwise has no coloured rows.
    void setRichText(int id, std::string text, std::vector<RowColor> rowColors);
    void attachLog(int id, TextLog* log);

    void setTitle(std::string_view title);
    const std::string& title() const { return title_; }

    // A line the window shows below its controls while it is not empty, for what the
    // program must tell the operator beside the window's own texts. Window thread.
    void setStatusLine(std::string_view text);
    const std::string& statusLine() const { return statusLine_; }

    // Entries the window offers beside its own commands (the Windows window shows them in its
    // system menu, the Qt window in its context menu). Cleared when a window opens.
    struct MenuEntry {
        int command = 0;
        std::string text;
    };
    void appendSystemMenu(int command, std::string_view text);
    const std::vector<MenuEntry>& systemMenu() const { return systemMenu_; }

    // Frame surfaces. The surface is sized to the control, and black, when the window opens.
    Surface& surface(int id);
    void updateSurface(int id);  // tells the window the surface changed
    void repaintNow();           // paints at once (UpdateWindow)
    Size controlPixelSize(int id) const;

    // What the operator does. Backends call these from widget signals; tests call them.
    void userClick(int id);
    void userDoubleClick(int id);
    void userSelect(int id, int index);
    void userSelectItems(int id, std::vector<int> indices);  // MultiSelect lists
    void userType(int id, std::string_view text);
    void userClose();  // the close box
    void userOk() { onOk(); }
    void userCancel() { onCancel(); }  // Escape
    void userSystemCommand(int command) {
        if (open_) onSysCommand(command);
    }

    ControlState& state(int id);
    const ControlState& state(int id) const;
    const std::map<int, ControlState>& states() const { return controls_; }

    // Backend bookkeeping.
    void* backendData = nullptr;

    // The window paints: subclasses draw into their surfaces here.
    virtual void onPaint() {}
    // A Frame control's surface has reached the screen (after any paint, the dialog's own
    // updates included). Window thread.
    virtual void onSurfaceShown(int /*id*/) {}
    // How much the operator needs the control in sight: its buttons and lists, by default.
    virtual InSight needInSight(int id) const;

  protected:
    virtual void onInitDialog() {}
    virtual void onCommand(int /*id*/, Notify /*code*/) {}
    virtual void onOk() { finish(IDOK); }
    virtual void onCancel() { finish(IDCANCEL); }
    virtual void onClose() { finish(IDCANCEL); }
    virtual void onDestroy() {}
    virtual void onSysCommand(int /*command*/) {}

    // Ends a modal dialog with code, or destroys a modeless one.
    void finish(int code);

  private:
    void resetStates();
    void notifyChanged(int id);

    DialogTemplate template_;
    std::vector<int> keptStores_;  // controls whose text keeps its store (keepItemTextStore)
    std::string title_;
    std::string statusLine_;
    std::map<int, ControlState> controls_;
    std::vector<ControlState> unnamed_;
    std::vector<MenuEntry> systemMenu_;
    bool open_ = false;
    bool modal_ = false;
    Dialog* owner_ = nullptr;
};

}  // namespace ui
