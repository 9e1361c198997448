/*
 * Keeps a dialog's control contents in memory and tells the window backend when they change, so
 * handlers work the same with or without real widgets. Control states are built from the template
 * and point into it; create() rebuilds them, opens the window through the backend and then runs
 * onInitDialog(). Setters store the new value first and notify afterwards, and nothing is sent
 * while the dialog is closed. The user... methods take the opposite path: the backend's input
 * updates the same state, then reaches the dialog's handlers.
 */
#include "ui/dialog.h"

#include <algorithm>

#include "ui/backend.h"
#include "ui/text_log.h"

namespace ui {

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// An empty prefix matches every text. Only the letters A to Z are folded, so bytes of multibyte
// characters must match exactly.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}
ControlState& missingControl() {
    // Handlers that address a control the template lacks change nothing, as Windows ignores
    // messages to a missing control; keeping one scratch state avoids a crash path in every
    // accessor.
    static thread_local ControlState scratch;
    // Cleared at each lookup so that a write to one missing control is not read back from the
    // next. The null layout left here is what callers test to recognise a missing control.
    scratch = ControlState{};
    return scratch;
}
}  // namespace

Dialog::Dialog(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {
    title_ = template_.title;
    resetStates();
}

Dialog::~Dialog() {
    // onDestroy() is not called on this path, unlike in destroy().
    if (open_) backend().destroyWindow(*this);
}

// Discards texts, selections, surfaces and attached logs, and starts again from the template. Only
// the text buffers named by keepItemTextStore() are carried over.
void Dialog::resetStates() {
    // Kept stores survive the reset emptied, their capacity (and its pages) intact.
    std::vector<std::pair<int, std::string>> kept;
    for (int id : keptStores_)
        if (auto it = controls_.find(id); it != controls_.end()) {
            // clear() leaves the capacity alone, and the move takes the buffer out before
            // controls_.clear() would free it.
            it->second.text.clear();
            kept.emplace_back(id, std::move(it->second.text));
        }
    controls_.clear();
    unnamed_.clear();
    for (const auto& layout : template_.controls) {
        ControlState s;
        s.layout = &layout;
        // The caption of these kinds is not taken as content, so they start with empty text.
        if (layout.kind != ControlKind::Edit && layout.kind != ControlKind::RichEdit &&
            layout.kind != ControlKind::ListBox && layout.kind != ControlKind::ComboBox)
            s.text = layout.caption;
        // Controls without an id cannot share one map key, so they are kept in a list of their
        // own.
        if (layout.id == kNoId)
            unnamed_.push_back(std::move(s));
        else
            controls_[layout.id] = std::move(s);
    }
    for (auto& [id, text] : kept)
        if (auto it = controls_.find(id); it != controls_.end()) it->second.text = std::move(text);
}

// Returns false, changing nothing, when the dialog is already open. Control states and the title
// set before this call are lost to the reset; set them from onInitDialog() on.
bool Dialog::create(Dialog* owner) {
    if (open_) return false;
    owner_ = owner;
    title_ = template_.title;
    resetStates();
    systemMenu_.clear();
    // Surfaces get their size before createWindow(), so the backend finds them ready to draw.
    for (auto& [id, s] : controls_) {
        if (s.layout->kind == ControlKind::Frame) {
            s.surface = Surface(controlPixelSize(id));
        }
    }
    // Set before the two calls below, so changes made in onInitDialog() pass the open_ test and
    // reach the new window.
    open_ = true;
    backend().createWindow(*this);
    onInitDialog();
    return true;
}

int Dialog::doModal(Dialog* owner) {
    if (open_) return -1;
    // Modal from the start: a backend whose modal windows come from their own loop (the
    // Win32 dialog box) creates nothing until runModal().
    modal_ = true;
    // onInitDialog() runs inside this call, so an endDialog() there reaches the backend's
    // endModal() before runModal() has been entered.
    if (!create(owner)) {
        modal_ = false;
        return -1;
    }
    int code = backend().runModal(*this);
    // A handler may have called destroy() during the modal loop; the test keeps onDestroy() from
    // running a second time.
    if (open_) {
        onDestroy();
        open_ = false;
        backend().destroyWindow(*this);
    }
    modal_ = false;
    return code;
}

void Dialog::endDialog(int code) {
    if (!open_) return;
    if (modal_) {
        // Only asks the modal loop to end. The window is torn down in doModal() once runModal()
        // has returned.
        backend().endModal(*this, code);
    } else {
        destroy();
    }
}

void Dialog::destroy() {
    if (!open_) return;
    // Runs while open_ still holds, so the handler can still update controls. open_ falls before
    // destroyWindow(), so changes during the teardown are no longer sent.
    onDestroy();
    open_ = false;
    backend().destroyWindow(*this);
}

void Dialog::finish(int code) {
    if (modal_)
        endDialog(code);
    else
        destroy();
}

bool Dialog::hasItem(int id) const { return controls_.count(id) != 0; }

// For an unknown id the reference is to the thread's scratch state, which the next such lookup
// clears, so it must not be held across one.
ControlState& Dialog::state(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? missingControl() : it->second;
}

const ControlState& Dialog::state(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? missingControl() : it->second;
}

InSight Dialog::needInSight(int id) const {
    const ControlLayout* layout = state(id).layout;
    if (!layout) return InSight::NotNeeded;
    const bool used = layout->kind == ControlKind::PushButton ||
                      layout->kind == ControlKind::DefaultPushButton ||
                      layout->kind == ControlKind::ListBox;
    return used ? InSight::Lists : InSight::NotNeeded;
}

void Dialog::notifyChanged(int id) {
    if (open_) backend().controlChanged(*this, id);
}

std::string Dialog::itemText(int id) const {
    const ControlState& s = state(id);
    if (s.log) return s.log->text();
    // A combo box that cannot be edited reports its selected entry, not its stored text; without a
    // valid selection that is an empty string.
    if (s.layout && s.layout->kind == ControlKind::ComboBox && !(s.layout->style & Editable)) {
        return s.selection >= 0 && s.selection < static_cast<int>(s.items.size())
                   ? s.items[s.selection]
                   : std::string{};
    }
    return s.text;
}

void Dialog::setItemText(int id, std::string_view text) {
    ControlState& s = state(id);
    // An attached log holds the text in place of the control, so s.text, the change count and the
    // notification are all passed over.
    if (s.log) {
        s.log->replace(text);
        return;
    }
    s.text.assign(text);
    // The colours belong to rows of the old text.
    s.rowColors.clear();
    ++s.textChanges;
    notifyChanged(id);
}

void Dialog::takeItemText(int id, std::string text) {
    ControlState& s = state(id);
    if (s.log) {
        s.log->replace(text);
        return;
    }
    // Takes over the caller's string instead of copying it. A store reserved by
    // keepItemTextStore() may be given up here, whereas setItemText() copies into the existing
    // buffer.
    s.text = std::move(text);
    s.rowColors.clear();
    ++s.textChanges;
    notifyChanged(id);
}

// Edits the stored text in place, without looking at an attached log. Row colours stay, so they go
// on applying to the same row numbers afterwards.
void Dialog::rewriteItemText(int id, const std::function<void(std::string&)>& write) {
    ControlState& s = state(id);
    write(s.text);
    ++s.textChanges;
    notifyChanged(id);
}

void Dialog::keepItemTextStore(int id, std::size_t bytes) {
    if (!hasItem(id)) return;
    std::string& text = state(id).text;
    // Recorded even when the buffer is already large enough, since this list is what makes
    // resetStates() carry it over.
    if (std::find(keptStores_.begin(), keptStores_.end(), id) == keptStores_.end())
        keptStores_.push_back(id);
    if (text.capacity() >= bytes) return;
    // Written once at its full size, so the kernel has given it every page, then given the
    // text back.
    std::string store(bytes, ' ');
    // Assigning shorter text keeps the large buffer, and the swap hands that buffer to the
    // control; a copy could allocate just enough for the text.
    store.assign(text);
    text.swap(store);
}

void Dialog::enableItem(int id, bool enabled) {
    ControlState& s = state(id);
    // Setting the same value again sends no notification.
    if (s.enabled == enabled) return;
    s.enabled = enabled;
    notifyChanged(id);
}

bool Dialog::isItemEnabled(int id) const { return state(id).enabled; }

void Dialog::showItem(int id, bool visible) {
    state(id).visible = visible;
    notifyChanged(id);
}

bool Dialog::isChecked(int id) const { return state(id).checked; }

void Dialog::checkItem(int id, bool checked) {
    ControlState& s = state(id);
    s.checked = checked;
    notifyChanged(id);
}

// Ids in the range that the template lacks are skipped. With 10, 12 and 11, button 11 is checked
// and 10 and 12 are cleared; a checkId outside the range clears them all.
void Dialog::checkRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (hasItem(id)) checkItem(id, id == checkId);
}

namespace {

bool isMultiSelect(const ControlState& s) {
    return s.layout && s.layout->kind == ControlKind::ListBox && (s.layout->style & MultiSelect);
}

// The selected entries follow the entries they were, as a list box keeps them.
void insertItem(ControlState& s, int index, std::string_view text) {
    s.items.insert(s.items.begin() + index, std::string(text));
    // The entry at index itself moves down, hence >=: with entry 2 selected, inserting at 2 or
    // before makes the selection 3.
    if (s.selection >= index) ++s.selection;
    for (int& i : s.selectedItems)
        if (i >= index) ++i;
}

// Entries in range, ascending, each once; a single-selection list keeps the first only.
void selectItems(ControlState& s, std::vector<int> indices) {
    const int count = static_cast<int>(s.items.size());
    // For a list of 5 entries, {3, 1, 3, 9} loses 9 here and becomes {1, 3} after sorting and
    // removing repeats. A multiple-selection list keeps both with selection 1; a single-selection
    // list keeps only 1.
    std::erase_if(indices, [count](int i) { return i < 0 || i >= count; });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (!isMultiSelect(s) && indices.size() > 1) indices.erase(indices.begin() + 1, indices.end());
    s.selection = indices.empty() ? -1 : indices.front();
    s.selectedItems = isMultiSelect(s) ? std::move(indices) : std::vector<int>{};
}

}  // namespace

int Dialog::addString(int id, std::string_view text) {
    ControlState& s = state(id);
    int index = static_cast<int>(s.items.size());
    if (s.layout && (s.layout->style & Sorted)) {
        // The binary search needs entries already in ascending byte order, where capitals come
        // before small letters. A text equal to existing ones goes after them.
        auto pos = std::upper_bound(s.items.begin(), s.items.end(), std::string(text));
        index = static_cast<int>(pos - s.items.begin());
    }
    insertItem(s, index, text);
    notifyChanged(id);
    return index;
}

void Dialog::insertString(int id, int index, std::string_view text) {
    ControlState& s = state(id);
    // Any index out of range, such as -1, appends. The Sorted style is not consulted here.
    if (index < 0 || index > static_cast<int>(s.items.size()))
        index = static_cast<int>(s.items.size());
    insertItem(s, index, text);
    notifyChanged(id);
}

void Dialog::deleteString(int id, int index) {
    ControlState& s = state(id);
    if (index < 0 || index >= static_cast<int>(s.items.size())) return;
    s.items.erase(s.items.begin() + index);
    // A list box drops the selection of a deleted entry.
    if (s.selection == index)
        s.selection = -1;
    else if (s.selection > index)
        --s.selection;
    // The list of selected entries decides here: deleting entry 3 from {1, 3, 4} leaves {1, 3}, as
    // old entry 4 moves up, and the selection is the lowest, 1.
    if (isMultiSelect(s)) {
        std::erase(s.selectedItems, index);
        for (int& i : s.selectedItems)
            if (i > index) --i;
        s.selection = s.selectedItems.empty() ? -1 : s.selectedItems.front();
    }
    notifyChanged(id);
}

// Clears the entries and the selection but leaves the control's text, so an editable combo box
// keeps what it shows.
void Dialog::resetContent(int id) {
    ControlState& s = state(id);
    s.items.clear();
    s.selection = -1;
    s.selectedItems.clear();
    notifyChanged(id);
}

int Dialog::itemCount(int id) const { return static_cast<int>(state(id).items.size()); }

std::string Dialog::itemString(int id, int index) const {
    const ControlState& s = state(id);
    if (index < 0 || index >= static_cast<int>(s.items.size())) return {};
    return s.items[index];
}

int Dialog::currentSelection(int id) const { return state(id).selection; }

std::vector<int> Dialog::selectedItems(int id) const {
    const ControlState& s = state(id);
    if (isMultiSelect(s)) return s.selectedItems;
    if (s.selection >= 0) return {s.selection};
    return {};
}

void Dialog::setSelectedItems(int id, std::vector<int> indices) {
    selectItems(state(id), std::move(indices));
    notifyChanged(id);
}

void Dialog::setCurrentSelection(int id, int index) {
    ControlState& s = state(id);
    s.selection = index >= 0 && index < static_cast<int>(s.items.size()) ? index : -1;
    // An invalid index arrives as -1, which selectItems() filters out, leaving nothing selected.
    if (isMultiSelect(s)) selectItems(s, {s.selection});
    if (s.layout && s.layout->kind == ControlKind::ComboBox && s.selection >= 0)
        s.text = s.items[s.selection];
    notifyChanged(id);
}

// The entry at start is itself examined, and the search does not wrap round to the beginning.
int Dialog::findString(int id, std::string_view prefix, int start) const {
    const ControlState& s = state(id);
    for (int i = std::max(0, start); i < static_cast<int>(s.items.size()); ++i)
        if (startsWithIgnoreCase(s.items[i], prefix)) return i;
    return -1;
}

void Dialog::setTextFormat(int id, Rgb color, bool bold, int extraHeightTwips) {
    ControlState& s = state(id);
    s.color = color;
    s.bold = bold;
    s.extraHeightTwips = extraHeightTwips;
    notifyChanged(id);
}

void Dialog::setRichText(int id, std::string text, std::vector<RowColor> rowColors) {
    ControlState& s = state(id);
    if (s.log) {
        s.log->replace(text);
        return;
    }
    // Puts the colours in ascending row order, whatever order the caller gave; entries for the
    // same row end up in no fixed order.
    std::sort(rowColors.begin(), rowColors.end(),
              [](const RowColor& a, const RowColor& b) { return a.row < b.row; });
    s.text = std::move(text);
    s.rowColors = std::move(rowColors);
    ++s.textChanges;
    notifyChanged(id);
}

// The log is held by plain pointer and must outlive its attachment; null detaches it. create()
// resets the states, so a log has to be attached after that.
void Dialog::attachLog(int id, TextLog* log) {
    state(id).log = log;
    notifyChanged(id);
}

void Dialog::setTitle(std::string_view title) {
    title_.assign(title);
    if (open_) backend().titleChanged(*this);
}

void Dialog::setStatusLine(std::string_view text) {
    statusLine_.assign(text);
    if (open_) backend().statusLineChanged(*this);
}

void Dialog::appendSystemMenu(int command, std::string_view text) {
    // create() empties this list, so entries added before it are lost.
    systemMenu_.push_back({command, std::string(text)});
}

Surface& Dialog::surface(int id) { return state(id).surface; }

// Drawing into surface() notifies nobody; this call passes the finished picture to the backend.
void Dialog::updateSurface(int id) {
    if (open_) backend().surfaceChanged(*this, id);
}

void Dialog::repaintNow() {
    if (open_) backend().repaintNow(*this);
}

Size Dialog::controlPixelSize(int id) const {
    const ControlState& s = state(id);
    if (!s.layout) return {};
    // A picture's own size is already in pixels and is used as it is; other controls are converted
    // from dialog units.
    if (s.layout->pictureWidth > 0 && s.layout->pictureHeight > 0)
        return {s.layout->pictureWidth, s.layout->pictureHeight};
    return backend().pixelSize(*this, s.layout->width, s.layout->height);
}

void Dialog::userClick(int id) {
    ControlState& s = state(id);
    if (!s.layout || !s.enabled || !open_) return;
    if (s.layout->kind == ControlKind::CheckBox) {
        s.checked = !s.checked;
        notifyChanged(id);
    } else if (s.layout->kind == ControlKind::RadioButton) {
        // An automatic radio button checks itself and clears the others of its group.
        const auto& layouts = template_.controls;
        // The state's layout points at an element of this list, so comparing addresses finds the
        // button's position in the template.
        auto self = std::find_if(layouts.begin(), layouts.end(),
                                 [&](const ControlLayout& c) { return &c == s.layout; });
        auto first = self;
        // Goes back to the group's first button. In A (GroupStart), B, C, D (GroupStart), a click
        // on C stops at A; the loop below then clears A and B, checks C and ends at D.
        while (first != layouts.begin() && !(first->style & GroupStart) &&
               std::prev(first)->kind == ControlKind::RadioButton)
            --first;
        for (auto it = first; it != layouts.end() && it->kind == ControlKind::RadioButton; ++it) {
            if (it != first && (it->style & GroupStart)) break;
            // A button without an id has no entry in controls_, and indexing with kNoId would
            // create one.
            if (it->id != kNoId) {
                controls_[it->id].checked = it->id == id;
                notifyChanged(it->id);
            }
        }
    }
    // OK and Cancel go to their own handlers and send no onCommand(). A check box or radio button
    // that carries one of these ids is still treated as an ordinary control.
    if (id == IDOK && s.layout->kind != ControlKind::CheckBox &&
        s.layout->kind != ControlKind::RadioButton) {
        onOk();
        return;
    }
    if (id == IDCANCEL && s.layout->kind == ControlKind::PushButton) {
        onCancel();
        return;
    }
    onCommand(id, Notify::Clicked);
}

void Dialog::userDoubleClick(int id) {
    if (!open_ || !state(id).enabled) return;
    onCommand(id, Notify::DoubleClicked);
}

void Dialog::userSelect(int id, int index) {
    ControlState& s = state(id);
    if (!s.layout || !open_) return;
    // The selection is stored before onCommand(), so the handler reads the new value.
    // setCurrentSelection() stores it the same way but calls no handler.
    s.selection = index >= 0 && index < static_cast<int>(s.items.size()) ? index : -1;
    if (isMultiSelect(s)) selectItems(s, {s.selection});
    if (s.layout->kind == ControlKind::ComboBox && s.selection >= 0) s.text = s.items[s.selection];
    notifyChanged(id);
    onCommand(id, Notify::SelectionChanged);
}

void Dialog::userSelectItems(int id, std::vector<int> indices) {
    ControlState& s = state(id);
    if (!s.layout || !open_) return;
    selectItems(s, std::move(indices));
    notifyChanged(id);
    onCommand(id, Notify::SelectionChanged);
}

void Dialog::userType(int id, std::string_view text) {
    ControlState& s = state(id);
    if (!s.layout || !open_) return;
    s.text.assign(text);
    ++s.textChanges;
    // Typed text no longer stands for a list entry, even if it happens to equal one.
    if (s.layout->kind == ControlKind::ComboBox) s.selection = -1;
    notifyChanged(id);
    onCommand(id, Notify::EditChanged);
}

void Dialog::userClose() {
    // Whether the dialog really closes is left to onClose().
    if (open_) onClose();
}

}  // namespace ui
