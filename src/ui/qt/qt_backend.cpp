#include "ui/qt/qt_backend.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "ui/accessible_names.h"
#include "ui/dialog.h"
#include "ui/qt/text_view.h"
#include "ui/text_log.h"

namespace ui {

namespace {

QString toQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string fromQ(const QString& s) { return s.toUtf8().toStdString(); }

// Edits keep "\r\n" line ends in their state; Qt widgets want plain "\n".
QString editText(std::string_view s) {
    QString q = toQ(s);
    q.remove(QLatin1Char('\r'));
    return q;
}
std::string stateText(const QString& q) {
    std::string plain = fromQ(q);
    std::string out;
    out.reserve(plain.size());
    for (char c : plain) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

int mulDiv(int value, int numerator, int denominator) {
    long long v = static_cast<long long>(value) * numerator;
    return static_cast<int>(v >= 0 ? (v + denominator / 2) / denominator
                                   : (v - denominator / 2) / denominator);
}

class QtDialogWindow;

// A Frame control: shows its dialog's surface inside a black frame.
class SurfaceWidget : public QWidget {
  public:
    SurfaceWidget(QtDialogWindow* window, int id, QWidget* parent)
        : QWidget(parent), window_(window), id_(id) {}

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QtDialogWindow* window_;
    int id_;
};

class QtDialogWindow : public QDialog {
  public:
    QtDialogWindow(Dialog& d, QWidget* parent) : QDialog(parent), dialog(&d) {
        logTimer.setInterval(kLogRefreshMs);
        QObject::connect(&logTimer, &QTimer::timeout, this, [this] { catchUp(); });
    }
    ~QtDialogWindow() override {
        // Deleted with a parent window before its own Dialog let it go: the Dialog must not
        // go on believing it has a window.
        if (dialog) {
            Dialog* d = dialog;
            dialog = nullptr;
            d->backendData = nullptr;
            d->destroy();
        }
    }

    // Views show what their logs gained; each look costs the same however much that is.
    void catchUp() {
        for (auto& [id, view] : logs) view->catchUp();
    }

    Dialog* dialog;
    std::map<int, QWidget*> widgets;
    std::map<int, TextView*> logs;  // views showing a TextLog of their dialog
    QTimer logTimer;
    QFont baseFont;
    QSize base;
    bool modal = false;
    bool modalEnded = false;
    int modalCode = IDCANCEL;
    QEventLoop* modalLoop = nullptr;
    bool painting = false;
    // Surfaces whose next paint the dialog asked for itself (updateSurface): that paint only
    // shows the surface. Any other paint is the window system's (shown, uncovered, resized)
    // and lets the dialog draw first, once per event-loop turn for all its surfaces.
    std::set<int> ownUpdates;
    bool paintedThisTurn = false;
    std::optional<QPoint> placedAt;  // where the backend put the window, if it did
    QButtonGroup* radios = nullptr;  // the radio group being built, none exclusive

  protected:
    void closeEvent(QCloseEvent* event) override {
        // The Dialog decides: it ends itself through endDialog() or destroy().
        event->ignore();
        if (dialog) dialog->userClose();
    }
    void reject() override {
        if (dialog) dialog->userCancel();
    }
    void contextMenuEvent(QContextMenuEvent* event) override { showWindowMenu(event->globalPos()); }
    // A window whose template has no default button has none: Enter outside a button does
    // nothing, as in a native dialog, where Qt would press the first button there is.
    void keyPressEvent(QKeyEvent* event) override {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier && dialog && !hasDefaultButton(dialog->dialogTemplate()) &&
            !qobject_cast<QPushButton*>(focusWidget())) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    static bool hasDefaultButton(const DialogTemplate& t) {
        for (const auto& c : t.controls)
            if (c.kind == ControlKind::DefaultPushButton) return true;
        return false;
    }
    void moveEvent(QMoveEvent* event) override {
        QDialog::moveEvent(event);
        movedByOperator = isVisible() && placedAt && pos() != *placedAt;
    }
    // Shift+F10 and the Menu key open the window's menu from whichever control has the
    // focus, before the control turns them into a menu of its own or ignores them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && dialog && !dialog->systemMenu().empty()) {
            auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
                (key->key() == Qt::Key_Menu && mods == Qt::NoModifier)) {
                auto* w = qobject_cast<QWidget*>(watched);
                QWidget* at = w ? w : this;
                showWindowMenu(at->mapToGlobal(QPoint(at->width() / 2, at->height() / 2)));
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

  public:
    void showWindowMenu(QPoint globalPos) {
        if (!dialog || dialog->systemMenu().empty()) return;
        QPointer<QtDialogWindow> self(this);
        QMenu menu(this);
        std::map<QAction*, int> commands;
        for (const auto& entry : dialog->systemMenu())
            commands[menu.addAction(toQ(entry.text))] = entry.command;
        QAction* chosen = menu.exec(globalPos);
        if (!self || !chosen || !dialog) return;
        dialog->userSystemCommand(commands[chosen]);
    }
    bool movedByOperator = false;
};

void SurfaceWidget::paintEvent(QPaintEvent*) {
    Dialog* d = window_->dialog;
    QPainter p(this);
    if (!d) return;
    bool own = window_->ownUpdates.erase(id_) > 0;
    if (!own && !window_->painting && !window_->paintedThisTurn) {
        // The dialog draws into its surfaces first; what it asks to repaint meanwhile is
        // painted now anyway.
        window_->painting = true;
        window_->paintedThisTurn = true;
        QPointer<QtDialogWindow> win(window_);
        QTimer::singleShot(0, window_, [win] {
            if (win) win->paintedThisTurn = false;
        });
        d->onPaint();
        window_->painting = false;
    }
    const Surface& surface = d->surface(id_);
    const ControlLayout* layout = d->state(id_).layout;
    // A picture covers its frame edge to edge; drawings of other sizes sit inside it.
    const bool picture = layout && layout->pictureWidth > 0;
    if (picture) {
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!surface.isNull()) p.drawImage(0, 0, surfaceImage(surface));
    if (!picture && !(layout && (layout->style & Borderless))) {
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    d->onSurfaceShown(id_);
}

QtDialogWindow* windowData(const Dialog& dialog) {
    return static_cast<QtDialogWindow*>(dialog.backendData);
}

QPalette readOnlyPalette(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    return pal;
}

void syncControl(QtDialogWindow* win, int id);

// Runs fn on the window's Dialog, unless the Dialog has gone meanwhile.
auto userOf(QtDialogWindow* win) {
    return [win](auto&& fn) {
        if (win->dialog) fn(*win->dialog);
    };
}

QWidget* createButton(QtDialogWindow* win, const ControlLayout& layout) {
    QAbstractButton* b = nullptr;
    switch (layout.kind) {
        case ControlKind::CheckBox:
            b = new QCheckBox(toQ(layout.caption), win);
            break;
        case ControlKind::RadioButton: {
            auto* r = new QRadioButton(toQ(layout.caption), win);
            // The Dialog checks and clears its radios itself: each group of the template
            // sits in a button group that leaves them alone, and the arrow keys move within
            // it. Auto-exclusive, they are radio buttons to assistive technology, not check
            // boxes.
            r->setAutoExclusive(true);
            if (!win->radios || (layout.style & GroupStart)) {
                win->radios = new QButtonGroup(win);
                win->radios->setExclusive(false);
            }
            win->radios->addButton(r);
            b = r;
            break;
        }
        default: {
            auto* push = new QPushButton(toQ(layout.caption), win);
            push->setAutoDefault(true);
            push->setDefault(layout.kind == ControlKind::DefaultPushButton);
            b = push;
            break;
        }
    }
    if (const int id = layout.id; id != kNoId)
        QObject::connect(b, &QAbstractButton::clicked, win,
                         [user = userOf(win), id] { user([=](Dialog& d) { d.userClick(id); }); });
    return b;
}

QWidget* createMultiLineEdit(QtDialogWindow* win, const ControlLayout& layout) {
    const int id = layout.id;
    const bool readOnly = layout.style & ReadOnly;
    // A read-only one shows a log or a dump: only the rows on screen are painted.
    if (readOnly) {
        auto* v = new TextView(layout.style & HScroll, layout.style & VScroll, win);
        if (layout.kind == ControlKind::Edit) v->setPalette(readOnlyPalette(v));
        return v;
    }
    auto* e = new QPlainTextEdit(win);
    e->setMaximumBlockCount(0);
    // Tab moves to the next control, as in a native dialog's multi-line edit.
    e->setTabChangesFocus(true);
    e->setLineWrapMode((layout.style & HScroll) ? QPlainTextEdit::NoWrap
                                                : QPlainTextEdit::WidgetWidth);
    e->setVerticalScrollBarPolicy((layout.style & VScroll) ? Qt::ScrollBarAlwaysOn
                                                           : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((layout.style & HScroll) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
    if (id != kNoId)
        QObject::connect(e, &QPlainTextEdit::textChanged, win, [user = userOf(win), id, e] {
            user([=](Dialog& d) { d.userType(id, stateText(e->toPlainText())); });
        });
    return e;
}

QWidget* createLineEdit(QtDialogWindow* win, const ControlLayout& layout) {
    const int id = layout.id;
    auto* e = new QLineEdit(win);
    e->setReadOnly(layout.style & ReadOnly);
    Qt::Alignment align = Qt::AlignVCenter;
    align |= (layout.style & RightAlign) ? Qt::AlignRight
             : (layout.style & Centered) ? Qt::AlignHCenter
                                         : Qt::AlignLeft;
    e->setAlignment(align);
    if ((layout.style & ReadOnly) && layout.kind == ControlKind::Edit)
        e->setPalette(readOnlyPalette(e));
    if (id != kNoId)
        QObject::connect(e, &QLineEdit::textEdited, win,
                         [user = userOf(win), id](const QString& t) {
                             user([=](Dialog& d) { d.userType(id, fromQ(t)); });
                         });
    return e;
}

QWidget* createListBox(QtDialogWindow* win, const ControlLayout& layout) {
    const int id = layout.id;
    auto* l = new QListWidget(win);
    l->setTextElideMode(Qt::ElideNone);  // long entries are cut at the edge, not shortened
    const bool multi = layout.style & MultiSelect;
    l->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                              : QAbstractItemView::SingleSelection);
    l->setVerticalScrollBarPolicy((layout.style & VScroll) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((layout.style & HScroll) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    if (id == kNoId) return l;
    // The Dialog's selection is what the list shows highlighted: a click on the empty area
    // below the entries clears the highlight but keeps the current row, and must clear the
    // selection the handlers read too.
    auto report = [user = userOf(win), id, l, multi] {
        if (multi) {
            std::vector<int> rows;
            for (const QListWidgetItem* item : l->selectedItems()) rows.push_back(l->row(item));
            std::sort(rows.begin(), rows.end());
            user([=](Dialog& d) {
                if (d.selectedItems(id) != rows) d.userSelectItems(id, rows);
            });
            return;
        }
        const auto selected = l->selectedItems();
        int shown = selected.isEmpty() ? -1 : l->row(selected.front());
        user([=](Dialog& d) {
            if (d.currentSelection(id) != shown) d.userSelect(id, shown);
        });
    };
    QObject::connect(l, &QListWidget::itemSelectionChanged, win, report);
    QObject::connect(l, &QListWidget::currentRowChanged, win, report);
    QObject::connect(l, &QListWidget::itemDoubleClicked, win,
                     [user = userOf(win), id] { user([=](Dialog& d) { d.userDoubleClick(id); }); });
    return l;
}

QWidget* createComboBox(QtDialogWindow* win, const ControlLayout& layout) {
    const int id = layout.id;
    auto* c = new QComboBox(win);
    if (layout.style & Editable) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr);
        if (id != kNoId)
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, win,
                             [user = userOf(win), id](const QString& t) {
                                 user([=](Dialog& d) { d.userType(id, fromQ(t)); });
                             });
    }
    if (id != kNoId)
        QObject::connect(c, &QComboBox::activated, win, [user = userOf(win), id](int index) {
            user([=](Dialog& d) { d.userSelect(id, index); });
        });
    return c;
}

QWidget* createLabel(QtDialogWindow* win, const ControlLayout& layout) {
    auto* l = new QLabel(win);
    if (layout.kind == ControlKind::Icon) {
        l->setPixmap(applicationIcon().pixmap(32, 32));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    l->setText(toQ(layout.caption));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignTop | ((layout.style & Centered) ? Qt::AlignHCenter : Qt::AlignLeft));
    if (layout.style & Sunken) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

// The control's rectangle in pixels, from its dialog units.
QRect placeInWindow(QtDialogWindow* win, const ControlLayout& layout, QWidget* w) {
    QRect r(mulDiv(layout.x, win->base.width(), 4), mulDiv(layout.y, win->base.height(), 8),
            mulDiv(layout.width, win->base.width(), 4),
            mulDiv(layout.height, win->base.height(), 8));
    if (layout.kind == ControlKind::ComboBox) {
        // The template height includes the drop-down list; the closed box is one line high.
        r.setHeight(std::min(r.height(), w->sizeHint().height()));
    }
    if (layout.kind == ControlKind::Icon) r.setSize(QSize(32, 32));
    if (layout.pictureWidth > 0 && layout.pictureHeight > 0)
        r.setSize(QSize(layout.pictureWidth, layout.pictureHeight));
    return r;
}

QWidget* createControl(QtDialogWindow* win, const ControlLayout& layout) {
    // A radio group runs on to the next control that is not a radio button.
    if (layout.kind != ControlKind::RadioButton) win->radios = nullptr;
    QWidget* w = nullptr;
    switch (layout.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            w = createButton(win, layout);
            break;
        case ControlKind::Edit:
        case ControlKind::RichEdit:
            w = (layout.style & MultiLine) ? createMultiLineEdit(win, layout)
                                           : createLineEdit(win, layout);
            break;
        case ControlKind::ListBox:
            w = createListBox(win, layout);
            break;
        case ControlKind::ComboBox:
            w = createComboBox(win, layout);
            break;
        case ControlKind::Static:
        case ControlKind::Icon:
            w = createLabel(win, layout);
            break;
        case ControlKind::GroupBox:
            w = new QGroupBox(toQ(layout.caption), win);
            break;
        case ControlKind::Frame:
            w = new SurfaceWidget(win, layout.id, win);
            break;
    }
    w->setGeometry(placeInWindow(win, layout, w));
    return w;
}

// A multi-line rich edit's rows of their own colour.
void showRowColors(TextView* view, const ControlState& s) {
    std::vector<std::pair<std::size_t, QColor>> rows;
    rows.reserve(s.rowColors.size());
    for (const RowColor& r : s.rowColors)
        rows.emplace_back(r.row, QColor(r.color.r, r.color.g, r.color.b));
    view->setRowColors(std::move(rows));
}

void syncControl(QtDialogWindow* win, int id) {
    auto it = win->widgets.find(id);
    if (it == win->widgets.end() || !win->dialog) return;
    QWidget* w = it->second;
    const ControlState& s = win->dialog->state(id);
    if (!s.layout) return;
    QSignalBlocker blockWidget(w);
    if (w->isEnabled() != s.enabled) w->setEnabled(s.enabled);
    if (w->isHidden() == s.visible) w->setHidden(!s.visible);
    switch (s.layout->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            auto* b = static_cast<QAbstractButton*>(w);
            QString text = toQ(s.text);
            if (b->text() != text) b->setText(text);
            if (s.layout->kind != ControlKind::PushButton &&
                s.layout->kind != ControlKind::DefaultPushButton && b->isChecked() != s.checked)
                b->setChecked(s.checked);
            break;
        }
        case ControlKind::Edit:
        case ControlKind::RichEdit:
            if (auto* v = dynamic_cast<TextView*>(w)) {
                if (s.log) {
                    win->logs[id] = v;
                    v->setLog(s.log);
                    if (!win->logTimer.isActive()) win->logTimer.start();
                } else {
                    win->logs.erase(id);
                    // Shown where the dialog keeps it: a dump of a megabyte is not copied.
                    v->showText(s.text, s.textChanges);
                }
                if (s.layout->kind == ControlKind::RichEdit) showRowColors(v, s);
            } else if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) {
                QString text = editText(s.text);
                if (e->toPlainText() != text) e->setPlainText(text);
            } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
                QString text = editText(s.text);
                if (e->text() != text) e->setText(text);
                if (s.layout->kind == ControlKind::RichEdit) {
                    QFont f = win->baseFont;
                    f.setBold(s.bold);
                    f.setPointSizeF(f.pointSizeF() + s.extraHeightTwips / 20.0);
                    if (e->font() != f) e->setFont(f);
                    QPalette pal = e->palette();
                    QColor color(s.color.r, s.color.g, s.color.b);
                    if (pal.color(QPalette::Text) != color) {
                        pal.setColor(QPalette::Text, color);
                        e->setPalette(pal);
                    }
                }
            }
            break;
        case ControlKind::ListBox: {
            auto* l = static_cast<QListWidget*>(w);
            int n = static_cast<int>(s.items.size());
            while (l->count() > n) delete l->takeItem(l->count() - 1);
            for (int i = 0; i < n; ++i) {
                QString text = toQ(s.items[i]);
                if (i < l->count()) {
                    if (l->item(i)->text() != text) l->item(i)->setText(text);
                } else {
                    l->addItem(text);
                }
            }
            if (s.layout->style & MultiSelect) {
                // Each entry's highlight as the state has it; the current row stays where
                // the operator left it.
                std::size_t next = 0;
                for (int i = 0; i < n; ++i) {
                    const bool selected =
                        next < s.selectedItems.size() && s.selectedItems[next] == i;
                    if (selected) ++next;
                    if (l->item(i)->isSelected() != selected) l->item(i)->setSelected(selected);
                }
            } else if (l->currentRow() != s.selection ||
                       (s.selection >= 0 && !l->item(s.selection)->isSelected())) {
                l->setCurrentRow(s.selection);
                if (s.selection < 0) l->clearSelection();
            }
            break;
        }
        case ControlKind::ComboBox: {
            auto* c = static_cast<QComboBox*>(w);
            QSignalBlocker blockEdit(c->lineEdit());
            int n = static_cast<int>(s.items.size());
            bool same = c->count() == n;
            for (int i = 0; same && i < n; ++i) same = c->itemText(i) == toQ(s.items[i]);
            if (!same) {
                c->clear();
                for (const auto& item : s.items) c->addItem(toQ(item));
            }
            if (c->currentIndex() != s.selection) c->setCurrentIndex(s.selection);
            if (c->isEditable()) {
                QString text = s.selection >= 0 ? toQ(s.items[s.selection]) : toQ(s.text);
                if (c->currentText() != text) c->setEditText(text);
            }
            break;
        }
        case ControlKind::Static: {
            auto* l = static_cast<QLabel*>(w);
            QString text = toQ(s.text);
            if (l->text() != text) l->setText(text);
            break;
        }
        case ControlKind::GroupBox: {
            auto* g = static_cast<QGroupBox*>(w);
            QString text = toQ(s.text);
            if (g->title() != text) g->setTitle(text);
            break;
        }
        case ControlKind::Frame:
            w->update();
            break;
        case ControlKind::Icon:
            break;
    }
}

QSize cachedBaseUnits(const DialogTemplate& t) {
    static std::map<std::pair<int, bool>, QSize> cache;
    auto key = std::make_pair(t.fontPoints, t.proportionalFont);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QSize base = dialogBaseUnits(dialogFont(t));
    cache[key] = base;
    return base;
}

Qt::WindowFlags windowFlags(const DialogTemplate& t, bool modal) {
    // Modeless windows are plain top-level windows: a dialog-type window would be kept
    // above the whole program by the window manager.
    Qt::WindowFlags flags = (modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (t.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

// Pictures larger than their dialog units push the controls right of and below them aside.
// Returns how much the window must grow.
QSize makeRoomForPictures(QtDialogWindow* win, const DialogTemplate& t) {
    int growW = 0, growH = 0;
    for (const auto& layout : t.controls) {
        if (layout.pictureWidth <= 0 || layout.id == kNoId) continue;
        QWidget* picture = win->widgets[layout.id];
        const int right =
            mulDiv(layout.x, win->base.width(), 4) + mulDiv(layout.width, win->base.width(), 4);
        const int bottom =
            mulDiv(layout.y, win->base.height(), 8) + mulDiv(layout.height, win->base.height(), 8);
        const int dx = picture->geometry().right() + 1 - right;
        const int dy = picture->geometry().bottom() + 1 - bottom;
        if (dx <= 0 && dy <= 0) continue;
        for (QWidget* w : win->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == picture) continue;
            QPoint to = w->pos();
            if (dx > 0 && w->x() >= right) to.rx() += dx;
            if (dy > 0 && w->y() >= bottom) to.ry() += dy;
            w->move(to);
        }
        growW = std::max(growW, dx);
        growH = std::max(growH, dy);
    }
    return {growW, growH};
}

QWidget* parentWindow(Dialog* owner) {
    if (owner)
        if (QWidget* w = windowOf(*owner)) return w;
    return QApplication::activeWindow();
}

QString qtFilter(const std::string& filter) {
    // "*.*" means every file; Qt's "*.*" would want a dot in the name.
    QString pattern = toQ(filter).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (pattern.isEmpty() || pattern == QLatin1String("*.*"))
        return QStringLiteral("すべてのファイル (*)");
    return pattern + QStringLiteral(" (") + pattern + QStringLiteral(")");
}

}  // namespace

QFont dialogFont(const DialogTemplate& t) {
    QFont font(t.proportionalFont ? QStringLiteral("IPAPGothic") : QStringLiteral("IPAGothic"));
    font.setStyleHint(t.proportionalFont ? QFont::SansSerif : QFont::Monospace);
    font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 9);
    return font;
}

QSize dialogBaseUnits(const QFont& font) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, fm.height()};
}

QWidget* windowOf(const Dialog& dialog) { return windowData(dialog); }

QWidget* controlWidget(const Dialog& dialog, int id) {
    QtDialogWindow* win = windowData(dialog);
    if (!win) return nullptr;
    auto it = win->widgets.find(id);
    return it == win->widgets.end() ? nullptr : it->second;
}

void catchUpLogs(Dialog& dialog) {
    if (QtDialogWindow* win = windowData(dialog)) win->catchUp();
}

namespace {

// A control Qt has no role for: read-only text panes and pictures.
class ControlAccessible : public QAccessibleWidget {
  public:
    ControlAccessible(QWidget* w, QAccessible::Role role, bool readOnly)
        : QAccessibleWidget(w, role), readOnly_(readOnly) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = readOnly_;
        return s;
    }

  private:
    bool readOnly_;
};

QAccessibleInterface* controlAccessible(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<TextView*>(object))
        return new ControlAccessible(view, QAccessible::EditableText, true);
    if (auto* picture = dynamic_cast<SurfaceWidget*>(object))
        return new ControlAccessible(picture, QAccessible::Graphic, false);
    return nullptr;
}

}  // namespace

QtBackend::QtBackend() {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(controlAccessible);
        return true;
    }();
    (void)factoryInstalled;
    // The program ends when its main dialog ends, not when some window closes.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
}

void QtBackend::createWindow(Dialog& dialog) {
    const DialogTemplate& t = dialog.dialogTemplate();
    // Modeless windows are top-level windows of their own, so the main window can come in
    // front of them; only modal ones (given their parent in runModal) stay over their owner.
    auto* win = new QtDialogWindow(dialog, nullptr);
    dialog.backendData = win;
    win->setWindowFlags(windowFlags(t, false));
    win->baseFont = dialogFont(t);
    win->setFont(win->baseFont);
    win->base = cachedBaseUnits(t);
    win->setWindowTitle(toQ(dialog.title()));

    std::vector<QWidget*> groups;
    QLabel* label = nullptr;  // the label before, while no group box came after it
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlLayout& layout = t.controls[i];
        QWidget* w = createControl(win, layout);
        w->setAccessibleName(toQ(accessibleName(t, i)));
        // The label is also the control's buddy: on X11 a combo box's name is what it shows,
        // and a screen reader finds what it is from the label that labels it.
        if (layout.kind == ControlKind::Static)
            label = qobject_cast<QLabel*>(w);
        else if (layout.kind == ControlKind::GroupBox)
            label = nullptr;
        else if (label && (layout.kind == ControlKind::ComboBox ||
                           layout.kind == ControlKind::Edit || layout.kind == ControlKind::ListBox))
            label->setBuddy(w);
        if (layout.id != kNoId) win->widgets[layout.id] = w;
        if (layout.kind == ControlKind::GroupBox) groups.push_back(w);
    }
    const Size size = pixelSize(dialog, t.width, t.height);
    win->setFixedSize(makeRoomForPictures(win, t) + QSize(size.width, size.height));
    // Group boxes only frame their controls; they must never cover them.
    for (QWidget* g : groups) g->lower();
    for (const auto& [id, w] : win->widgets) syncControl(win, id);
    // A line set before the window opened (the database found unreachable at start).
    if (!dialog.statusLine().empty()) statusLineChanged(dialog);
    win->installEventFilter(win);
    for (QWidget* w : win->findChildren<QWidget*>()) w->installEventFilter(win);

    // A modeless window shows itself once its initialisation has run; a modal one is
    // shown by runModal.
    QTimer::singleShot(0, win, [this, win] {
        if (!win->dialog || win->modal) return;
        placeModeless(win);
        win->show();
    });
}

namespace {

ScreenRect screenRect(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// The main window's controls, on the screen, by how much the operator needs them.
void addMainWindowParts(PlacementScene& scene, QtDialogWindow* main) {
    for (const auto& layout : main->dialog->dialogTemplate().controls) {
        auto it = main->widgets.find(layout.id);
        if (layout.id == kNoId || it == main->widgets.end()) continue;
        QWidget* w = it->second;
        addMainWindowPart(scene, main->dialog->needInSight(layout.id),
                          screenRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())));
    }
}

}  // namespace

void QtBackend::placeModeless(QWidget* window) {
    auto* win = static_cast<QtDialogWindow*>(window);
    Dialog* mainDialog = win->dialog;
    while (mainDialog && mainDialog->owner()) mainDialog = mainDialog->owner();
    auto* main = mainDialog ? windowData(*mainDialog) : nullptr;
    if (!main || main == win || !main->isVisible()) return;

    const QRect anchor = main->frameGeometry();
    QScreen* screen = main->screen();
    PlacementScene scene;
    scene.main = screenRect(anchor);
    scene.screen = screen ? screenRect(screen->availableGeometry()) : scene.main;
    addMainWindowParts(scene, main);
    std::vector<QWidget*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != win && w != main && w->isVisible()) {
            open.push_back(w);
            scene.open.push_back(screenRect(w->frameGeometry()));
        }
    // The window's frame is not known before it is shown; the main window's is a good guess.
    const QSize frame = anchor.size() - main->geometry().size() + win->size();
    const Placement p =
        places_.place(WindowPlaces::key(*win->dialog), scene, {frame.width(), frame.height()});
    // move() places the frame's corner, as the scene's rectangles are.
    if (p.mainAt) main->move(p.mainAt->x, p.mainAt->y);
    for (const auto& [i, to] : p.openMoved) {
        // Moved by the program, not the operator: it is placed afresh next time.
        if (auto* other = dynamic_cast<QtDialogWindow*>(open[i]))
            other->placedAt = QPoint(to.x, to.y);
        open[i]->move(to.x, to.y);
    }
    win->move(p.at.x, p.at.y);
    win->placedAt = QPoint(p.at.x, p.at.y);
}

void QtBackend::placeMainWindow(QWidget* window) {
    auto* win = static_cast<QtDialogWindow*>(window);
    QScreen* screen = win->screen() ? win->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before it is first shown the frame is unknown; it adds little to the height.
    const Point at =
        mainWindowPosition(screenRect(screen->availableGeometry()), {win->width(), win->height()});
    win->move(at.x, at.y);
}

void QtBackend::rememberPosition(QWidget* window) {
    auto* win = static_cast<QtDialogWindow*>(window);
    // Only where the operator put it: a window left where it was placed is placed afresh.
    if (win->dialog && win->movedByOperator)
        places_.keep(WindowPlaces::key(*win->dialog), {win->pos().x(), win->pos().y()});
}

int QtBackend::runModal(Dialog& dialog) {
    QPointer<QtDialogWindow> win = windowData(dialog);
    if (!win) return IDCANCEL;
    win->modal = true;
    if (QWidget* owner = dialog.owner() ? windowOf(*dialog.owner()) : nullptr) {
        // Over its owner, which it blocks.
        win->setParent(owner, windowFlags(dialog.dialogTemplate(), true));
        win->setWindowModality(Qt::ApplicationModal);
    } else {
        // A window without an owner has nobody to block: the main window, whose modeless
        // windows must stay usable beside it.
        win->setWindowModality(Qt::NonModal);
        if (!win->isVisible()) placeMainWindow(win);
    }
    win->show();
    win->raise();
    win->activateWindow();
    if (!win->modalEnded) {
        QEventLoop loop;
        win->modalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (win) win->modalLoop = nullptr;
    }
    int code = win ? win->modalCode : IDCANCEL;
    if (win) {
        win->modalEnded = false;
        win->modal = false;
    }
    return code;
}

void QtBackend::endModal(Dialog& dialog, int code) {
    QtDialogWindow* win = windowData(dialog);
    if (!win) return;
    win->modalCode = code;
    win->modalEnded = true;
    if (win->modalLoop) win->modalLoop->quit();
}

void QtBackend::destroyWindow(Dialog& dialog) {
    QtDialogWindow* win = windowData(dialog);
    if (!win) return;
    // Owned windows go before their owner.
    std::vector<QPointer<QtDialogWindow>> owned;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* other = dynamic_cast<QtDialogWindow*>(w))
            if (other->dialog && other->dialog->owner() == &dialog) owned.emplace_back(other);
    for (auto* child : win->findChildren<QtDialogWindow*>(Qt::FindDirectChildrenOnly))
        owned.emplace_back(child);
    for (const auto& child : owned)
        if (child && child->dialog) child->dialog->destroy();
    rememberPosition(win);
    dialog.backendData = nullptr;
    win->dialog = nullptr;
    win->logTimer.stop();
    // The logs may go before the widgets, which are deleted later.
    for (auto& [id, view] : win->logs) view->setLog(nullptr);
    win->logs.clear();
    if (win->modalLoop) win->modalLoop->quit();
    win->hide();
    // Later: the window may be in the middle of delivering the click that closed it.
    win->deleteLater();
}

void QtBackend::controlChanged(Dialog& dialog, int id) {
    if (QtDialogWindow* win = windowData(dialog)) syncControl(win, id);
}

void QtBackend::statusLineChanged(Dialog& dialog) {
    QtDialogWindow* win = windowData(dialog);
    if (!win) return;
    const DialogTemplate& t = dialog.dialogTemplate();
    const Size units = pixelSize(dialog, t.width, t.height);
    QSize size(units.width, units.height);
    auto* line = win->findChild<QLabel*>(QStringLiteral("statusLine"));
    if (dialog.statusLine().empty()) {
        if (line) line->hide();
        win->setFixedSize(size);
        return;
    }
    if (!line) {
        // Below the template's area, so no control of the template moves or is covered.
        line = new QLabel(win);
        line->setObjectName(QStringLiteral("statusLine"));
        line->setFrameShape(QFrame::StyledPanel);
        line->setFrameShadow(QFrame::Sunken);
    }
    line->setText(toQ(dialog.statusLine()));
    int height = line->sizeHint().height();
    line->setGeometry(0, size.height(), size.width(), height);
    line->show();
    win->setFixedSize(size.width(), size.height() + height);
}

void QtBackend::titleChanged(Dialog& dialog) {
    if (QtDialogWindow* win = windowData(dialog)) win->setWindowTitle(toQ(dialog.title()));
}

void QtBackend::surfaceChanged(Dialog& dialog, int id) {
    QtDialogWindow* win = windowData(dialog);
    if (!win || win->painting) return;
    if (QWidget* w = controlWidget(dialog, id)) {
        win->ownUpdates.insert(id);
        w->update();
    }
}

void QtBackend::repaintNow(Dialog& dialog) {
    QtDialogWindow* win = windowData(dialog);
    if (!win) return;
    win->catchUp();
    win->paintedThisTurn = false;
    if (!win->isVisible()) {
        dialog.onPaint();
        return;
    }
    // As the native update call does: what is invalid (the fields just written) is painted
    // now, and nothing else. A window that shows surfaces lets its dialog draw them first and
    // shows them now as well, whether or not it said they changed.
    bool drawn = false;
    for (const auto& [id, widget] : win->widgets) {
        if (!dynamic_cast<SurfaceWidget*>(widget)) continue;
        if (!drawn) {
            drawn = true;
            win->painting = true;
            dialog.onPaint();
            if (windowData(dialog) != win) return;  // the handler closed the window
            win->painting = false;
        }
        win->ownUpdates.insert(id);
        widget->update();
    }
    QCoreApplication::sendPostedEvents(win, QEvent::UpdateRequest);
}

Size QtBackend::pixelSize(const Dialog& dialog, int widthDu, int heightDu) {
    QSize base = cachedBaseUnits(dialog.dialogTemplate());
    return {mulDiv(widthDu, base.width(), 4), mulDiv(heightDu, base.height(), 8)};
}

Rgb QtBackend::faceColor() const {
    QColor c = QPalette().color(QPalette::Window);
    return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
            static_cast<uint8_t>(c.blue())};
}

void QtBackend::callOnWindowThread(const std::function<void()>& fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void QtBackend::postToWindowThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void QtBackend::postToWindowThreadAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
}

std::chrono::milliseconds QtBackend::displayFrame() const {
    return std::chrono::milliseconds(frameMsOf(QGuiApplication::primaryScreen()));
}

bool QtBackend::waitPumping(const std::function<bool()>& done,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (!done()) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QImage surfaceImage(const Surface& surface) {
    return QImage(reinterpret_cast<const uchar*>(surface.bits()), surface.width(), surface.height(),
                  static_cast<qsizetype>(surface.stride()) * 4, QImage::Format_RGB32);
}

int QtBackend::messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                          unsigned flags) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
        case MB_ICONSTOP:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONWARNING:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    QMessageBox box(icon, toQ(caption), toQ(text), QMessageBox::NoButton, parentWindow(owner));
    switch (flags & 0xF) {
        case MB_OKCANCEL:
            box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
            box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.addButton(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
            box.addButton(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
            box.setDefaultButton(QMessageBox::Yes);
            break;
        default:
            box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Ok:
            return IDOK;
        default:
            return (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
}

namespace {

bool japaneseLoaded = false;  // Qt's own texts are in Japanese: installQtTranslations did it

// The size, kind and date columns of the file box as the locale writes them: Qt's own model
// writes sizes and dates in the system's locale and folders as "Folder", whatever the
// program's texts are.
class LocaleFileColumns : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QSortFilterProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : QLocale().formattedDataSize(info.size());
            case 2:
                if (!info.isDir()) break;
                return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
            case 3:
                return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        }
        return QSortFilterProxyModel::data(index, role);
    }
};

// The places side bar is as wide as its widest entry, so that none is cut short.
void widenSideBar(QFileDialog& dialog) {
    auto* sideBar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!sideBar || !splitter || !sideBar->model() || splitter->count() < 2) return;
    int widest = 0;
    const QFontMetrics metrics(sideBar->font());
    for (int row = 0; row < sideBar->model()->rowCount(); ++row) {
        const QModelIndex entry = sideBar->model()->index(row, 0);
        widest = std::max(widest, sideBar->sizeHintForIndex(entry).width());
        widest = std::max(widest, metrics.horizontalAdvance(entry.data().toString()) +
                                      sideBar->iconSize().width() + 16);
    }
    const int frame = 2 * sideBar->frameWidth() + sideBar->verticalScrollBar()->sizeHint().width();
    QList<int> sizes = splitter->sizes();
    const int total = sizes[0] + sizes[1];
    sizes[0] = std::max(sizes[0], widest + frame);
    sizes[1] = std::max(total - sizes[0], 0);
    splitter->setSizes(sizes);
}

}  // namespace

std::optional<std::string> QtBackend::fileDialog(Dialog* owner, FileDialogKind kind,
                                                 const std::string& proposed,
                                                 const std::string& filter) {
    bool open = kind == FileDialogKind::Open;
    QFileDialog dialog(parentWindow(owner), open ? QStringLiteral("ファイルを開く")
                                                 : QStringLiteral("名前を付けて保存"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, kind == FileDialogKind::SaveReplacing);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDirectory(QDir::currentPath());
    // The proposal stands in the name box, wild cards too ("*.idm"), and the filter is the
    // one asked for, as in the Windows file boxes.
    dialog.setNameFilters({qtFilter(filter)});
    if (!proposed.empty()) dialog.selectFile(toQ(proposed));
    if (japaneseLoaded) dialog.setProxyModel(new LocaleFileColumns(&dialog));
    // Once shown: the side bar has its entries and the splitter its width by then.
    QTimer::singleShot(0, &dialog, [&dialog] { widenSideBar(dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fromQ(dialog.selectedFiles().front());
}

bool installQtTranslations() {
    static bool loaded = [] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                              QStringLiteral("_"), dir)) {
            delete translator;
            return false;
        }
        if (!QCoreApplication::installTranslator(translator)) return false;
        // Qt's own views (the file boxes' kinds and dates) follow the texts.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        japaneseLoaded = true;
        return true;
    }();
    return loaded;
}

QIcon applicationIcon() {
    static QIcon icon = [] {
        QIcon result;
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal u = size / 16.0;
            // A green board with an edge connector and a chip marked with a Z.
            p.setPen(QPen(QColor(0x0e, 0x4d, 0x24), u * 0.6));
            p.setBrush(QColor(0x1f, 0x8a, 0x45));
            p.drawRoundedRect(QRectF(u * 0.8, u * 1.5, u * 14.4, u * 11.0), u * 1.2, u * 1.2);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe0, 0xb0, 0x30));
            for (int i = 0; i < 6; ++i)
                p.drawRect(QRectF(u * (2.2 + i * 2.0), u * 12.5, u * 1.1, u * 2.6));
            p.setBrush(QColor(0x20, 0x20, 0x20));
            p.drawRect(QRectF(u * 4.5, u * 3.5, u * 7.0, u * 6.5));
            QPainterPath z;
            z.moveTo(u * 6.0, u * 5.0);
            z.lineTo(u * 10.0, u * 5.0);
            z.lineTo(u * 6.0, u * 8.5);
            z.lineTo(u * 10.0, u * 8.5);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, u * 0.9, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawPath(z);
            p.end();
            result.addPixmap(pm);
        }
        return result;
    }();
    return icon;
}

}  // namespace ui
