/*
 * Draws the rows of a TextLog, or of a string that stays in its owner's memory, and lets the
 * operator scroll, select and copy them. catchUp() compares a snapshot of the store with what the
 * view last knew, sets the scroll ranges from it and asks for a paint; painting then fetches and
 * shapes the rows near the view. The scroll bars hold the position, even where they are hidden.
 * Row numbers have a meaning within one generation of the store, so a new generation drops the
 * shaped rows and the selection. Text added to a log shows after the next catchUp().
 */
#include "ui/qt/text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/text_log.h"

namespace ui {

namespace {
constexpr int kMarginX = 4;
constexpr int kMarginY = 2;
// Room after the longest row, so its last character is not at the very edge.
constexpr int kEndRoom = 8;

// The size is passed along, so a NUL byte inside a row does not cut it short.
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

TextView::TextView(bool horizontalScroll, bool verticalBar, QWidget* parent)
    : QAbstractScrollArea(parent),
      own_(std::make_unique<TextLog>()),
      log_(own_.get()),
      horizontalScroll_(horizontalScroll) {
    // Fixed policies keep the viewport's size independent of the text. A bar that came and went
    // with the range would resize the viewport, and with it the range, while the view catches up.
    setVerticalScrollBarPolicy(verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontalScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] {
        // The bar, the keys and the follow rule scroll by whole rows.
        if (!pixelScrolling_) pixelOffset_ = 0;
        if (!catchingUp_) viewport()->update();
    });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] {
        if (!catchingUp_) viewport()->update();
    });
    catchUp();
}

TextView::~TextView() = default;

// Null goes back to the view's own store. The view keeps the bare pointer and reads through it at
// later paints and clicks, so the log must live until another one is set. The early return needs
// the check of inPlace_: while a string is shown in place, log_ already points at own_.
void TextView::setLog(TextLog* log) {
    TextLog* next = log ? log : own_.get();
    if (next == log_ && !inPlace_) return;
    inPlace_ = nullptr;
    inPlaceStarts_ = {};
    log_ = next;
    // With no rows known, catchUp() does not take the view as following an end, so a newly set log
    // opens at its top.
    rows_ = 0;
    generation_ = ~uint64_t{0};  // whatever the store's generation, start afresh
    catchUp();
}

// The switch back to own_ comes first: while inPlace_ is set or another log is shown, the view
// reads from there and would not see what replace() puts into own_.
void TextView::setText(std::string_view text) {
    if (log_ != own_.get() || inPlace_) setLog(nullptr);
    own_->replace(text);
    catchUp();
}

// Shows a string without copying it: the view keeps its address and the offsets of its rows, so
// the string must outlive its time on show. Address and version together tell whether anything
// changed; a changed string passed with its old version is ignored.
void TextView::showText(const std::string& text, uint64_t version) {
    if (inPlace_ == &text && inPlaceVersion_ == version) return;
    if (log_ != own_.get()) setLog(nullptr);
    inPlaceVersion_ = version;
    own_->clear();
    inPlace_ = &text;
    // The rows as a TextLog counts them: each ends after its '\n', the last may be open.
    inPlaceStarts_.clear();
    inPlaceStarts_.push_back(0);
    std::size_t longest = 0, longestRow = 0;
    const char* data = text.data();
    const char* end = data + text.size();
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p) {
        // For "ab\r\ncd" the newline is at 3, so row 0 has length 3 - 0 - 1 = 2 and the next row
        // starts at 4; the starts end up as {0, 4}. The open last row is not measured here;
        // paintEvent() widens the range when it draws a wider one.
        const std::size_t at = static_cast<std::size_t>(p - data);
        const std::size_t start = inPlaceStarts_.back();
        const std::size_t length = at - start - (at > start && data[at - 1] == '\r' ? 1 : 0);
        if (length > longest) {
            longest = length;
            longestRow = inPlaceStarts_.size() - 1;
        }
        inPlaceStarts_.push_back(at + 1);
    }
    // The generation counts up with each new text, so a request made with an earlier one gets no
    // rows from rowsOf().
    inPlaceShape_ = {inPlaceShape_.generation + 1,
                     text.size(),
                     inPlaceStarts_.size(),
                     longest,
                     longestRow,
                     text.size()};
    generation_ = ~uint64_t{0};  // whatever was shown before, start afresh
    catchUp();
}

TextLog::Snapshot TextView::snapshotNow() const {
    return inPlace_ ? inPlaceShape_ : log_->snapshot();
}

// Returns rows without their line ends. For a string shown in place, a stale generation or a first
// row past the end gives an empty result, and the result may be shorter than count, so callers go
// by its size.
std::vector<std::string> TextView::rowsOf(uint64_t generation, std::size_t first,
                                          std::size_t count) const {
    if (!inPlace_) return log_->rows(generation, first, count);
    std::vector<std::string> out;
    const std::size_t lines = inPlaceStarts_.size();
    if (generation != inPlaceShape_.generation || first >= lines) return out;
    const std::size_t last = std::min(lines, first + count);
    out.reserve(last - first);
    for (std::size_t row = first; row < last; ++row) {
        // Bounded by the text as it is now: it changes only with a call of showText(), but a
        // row must never be read beyond its end.
        const std::size_t size = inPlace_->size();
        const std::size_t start = inPlaceStarts_[row];
        if (start > size) break;
        // A finished row stops before its '\n', one short of the next start; the last row runs to
        // the end of the text. With "ab\r\ncd", row 0 stops at 3 and then drops the '\r', which
        // leaves "ab".
        std::size_t stop = std::min(row + 1 < lines ? inPlaceStarts_[row + 1] - 1 : size, size);
        if (stop > start && (*inPlace_)[stop - 1] == '\r') --stop;
        out.emplace_back(*inPlace_, start, stop - start);
    }
    return out;
}

// At least 1, because row counts, hits and pixel scrolling divide by it.
int TextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// Counts whole rows: 100 pixels with rows of 16 give (100 - 2) / 16 = 6. The minimum of 1 keeps
// the page step and the paging keys moving in a very low view.
int TextView::visibleRows() const {
    return std::max(1, (viewport()->height() - kMarginY) / lineHeight());
}

int TextView::firstVisibleRow() const { return verticalScrollBar()->value(); }

// Also true while all rows fit, since the maximum is then 0; a short log therefore starts to
// follow its end once it outgrows the view.
bool TextView::atBottom() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// Brings the view up to date with its store. Whether to follow the end has to be decided first,
// from the old range: once updateRanges() has raised the maximum, a view that stood at the bottom
// no longer looks so.
void TextView::catchUp() {
    const TextLog::Snapshot now = snapshotNow();
    const bool reset = now.generation != generation_;
    // A log emptied and grown again since the last look is still the log the view followed:
    // it goes on following its end. A text put in place whole shows its top.
    const bool follow = atBottom() && (!reset || (now.startBytes == 0 && rows_ > 0));
    if (reset) {
        // Shapes are stored by row number, and the same numbers now stand for other text.
        forgetShapes();
        generation_ = now.generation;
        anchor_ = cursor_ = Pos{};
        longestBytes_ = 0;
        contentWidth_ = 0;
        rows_ = 0;
        paintedThrough_ = 0;
    }
    if (now.lines == rows_ && now.longestLine == longestBytes_ && !reset) return;
    rows_ = now.lines;
    if (now.longestLine != longestBytes_ || now.longestRow != longestRow_) {
        // The row with the most bytes is (near enough) the widest; rows painted later widen
        // the range if they are wider still.
        longestBytes_ = now.longestLine;
        longestRow_ = now.longestRow;
        contentWidth_ =
            std::max(contentWidth_, fontMetrics().horizontalAdvance(rowText(longestRow_)));
    }
    // While this is set, the bars' handlers ask for no paint. Otherwise following the end would
    // paint at each change of value and get round the frame limit of updateForGrowth().
    catchingUp_ = true;
    updateRanges();
    if (reset) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    catchingUp_ = false;
    if (reset)
        viewport()->update();
    else
        updateForGrowth();
}

// Milliseconds per frame, rounded: 60 Hz gives 17, 144 Hz gives 7. No screen, or a rate of 1 or
// less, counts as 60 Hz.
int frameMsOf(const QScreen* screen) {
    const qreal hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
    return std::max(1, static_cast<int>(std::lround(1000 / hz)));
}

int TextView::frameMs() const { return frameMsOf(screen()); }

void TextView::updateForGrowth() {
    // A flood of lines must not cost a paint each: what comes within a frame of the last
    // paint waits for the next frame, and is painted with everything else that came.
    if (growthUpdatePending_) return;
    // Before the first paint the timer is not valid and a whole frame counts as passed, so the
    // view updates at once. With frames of 17 ms and a paint 5 ms ago, the update waits 12 ms.
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : frameMs();
    if (since >= frameMs()) {
        viewport()->update();
        return;
    }
    growthUpdatePending_ = true;
    QTimer::singleShot(static_cast<int>(frameMs() - since), this, [this] {
        growthUpdatePending_ = false;
        viewport()->update();
    });
}

void TextView::scrollContentsBy(int, int) {
    // The scroll bars' handlers update the view (or leave it to the frame while catching up);
    // the rows are drawn from the bars' values, so nothing moves here.
}

// Needed whenever the generation or the font changes. The last row is checked by its text alone,
// so after a change of font it would otherwise keep its old glyphs.
void TextView::forgetShapes() {
    shapes_.clear();
    lastRow_ = ShapedRow{};
}

// Lays out one row and keeps its glyph runs, so that later paints draw it without another layout.
// Just one line is created, hence no wrapping: anything wrapped onto a second line would be
// missing.
TextView::ShapedRow TextView::shape(const std::string& bytes) const {
    ShapedRow shaped;
    shaped.text = fromUtf8(bytes);
    QTextLayout layout(shaped.text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        shaped.glyphs = line.glyphRuns();
        shaped.ascent = line.ascent();
        shaped.width = static_cast<int>(std::ceil(line.naturalTextWidth()));
    }
    return shaped;
}

// Returns the shaped rows from first on, shaping those not yet held. The pointers lead into
// shapes_ and lastRow_ and hold until the next call or forgetShapes(). The list is shorter than
// count at the end of the text, or when the store no longer gives the rows.
std::vector<const TextView::ShapedRow*> TextView::shapedRows(std::size_t first, std::size_t count) {
    std::vector<const ShapedRow*> out;
    const std::size_t end = std::min(rows_, first + count);
    // Past this point there is at least one row, so rows_ - 1 below cannot wrap around.
    if (first >= end) return out;
    // Every row but the last is finished and never changes in this generation.
    const std::size_t finishedEnd = std::min(end, rows_ - 1);
    bool missing = false;
    for (std::size_t row = first; row < finishedEnd && !missing; ++row)
        missing = shapes_.find(row) == shapes_.end();
    if (missing) {
        const auto texts = rowsOf(generation_, first, finishedEnd - first);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto [at, added] = shapes_.try_emplace(first + i);
            if (!added) continue;
            at->second = shape(texts[i]);
            ++shapedRows_;
        }
        // Rows far from the view go; those around it stay for scrolling back and forth.
        const std::size_t keep = 4 * count;
        // The limit lies well above what is kept, so scrolling does not trim at each step. With a
        // count of 40, keep is 160: trimming starts above 736 shapes and leaves at most 160 + 40 +
        // 160 = 360. The rows just asked for are among them.
        if (shapes_.size() > 3 * keep + 256) {
            for (auto it = shapes_.begin(); it != shapes_.end();) {
                // Adding keep to the row, rather than taking it from first, avoids an unsigned
                // wrap near the top of the text.
                const bool near = it->first + keep >= first && it->first < end + keep;
                it = near ? std::next(it) : shapes_.erase(it);
            }
        }
    }
    for (std::size_t row = first; row < finishedEnd; ++row) {
        auto it = shapes_.find(row);
        if (it == shapes_.end()) return out;  // the text was replaced meanwhile
        out.push_back(&it->second);
    }
    // The last row may still grow, so it stays out of shapes_, is read again at each call and is
    // shaped anew when its text differs.
    if (end == rows_) {
        const auto last = rowsOf(generation_, rows_ - 1, 1);
        if (last.empty()) return out;
        if (lastRow_.text != fromUtf8(last.front())) {
            lastRow_ = shape(last.front());
            ++shapedRows_;
        }
        out.push_back(&lastRow_);
    }
    return out;
}

// The vertical value is the number of the first visible row: 100 rows with 30 visible give 0 to
// 70. Sideways the unit is the pixel: a content width of 500 in a room of 300 gives 0 to 500 + 8 -
// 300 = 208. Depends on font, viewport size, rows_ and contentWidth_, and must run again after a
// change to them.
void TextView::updateRanges() {
    const int page = visibleRows();
    QScrollBar* v = verticalScrollBar();
    const auto rows = static_cast<long long>(rows_);
    v->setRange(0, static_cast<int>(std::max(0LL, std::min<long long>(rows - page, INT32_MAX))));
    v->setPageStep(page);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    const int room = viewport()->width() - 2 * kMarginX;
    h->setRange(0, horizontalScroll_ ? std::max(0, contentWidth_ + kEndRoom - room) : 0);
    h->setPageStep(std::max(1, room));
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

QString TextView::rowText(std::size_t row) const {
    auto rows = rowsOf(generation_, row, 1);
    return rows.empty() ? QString() : fromUtf8(rows.front());
}

void TextView::paintEvent(QPaintEvent*) {
    ++paints_;
    sincePaint_.start();
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.setFont(font());
    const int h = lineHeight();
    const int ascent = fontMetrics().ascent();
    const std::size_t first = static_cast<std::size_t>(std::max(0, firstVisibleRow()));
    // Two more than fit whole: one for the part row at the bottom, one for the row that
    // pixelOffset_ brings in. With rows of 16 and 110 pixels below the margin, 6 fit whole, but an
    // offset of 15 touches 8.
    const std::size_t count = static_cast<std::size_t>(visibleRows()) + 2;
    const auto rows = shapedRows(first, count);
    const int x0 = kMarginX - horizontalScrollBar()->value();
    const Pos from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    int widest = contentWidth_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = first + i;
        const QString& text = rows[i]->text;
        const int top = kMarginY - pixelOffset_ + static_cast<int>(i) * h;
        widest = std::max(widest, rows[i]->width);
        const QColor ink = rowColor(row);
        // A row in the selection is drawn as text in three parts, before, inside and after, since
        // its stored glyph runs have a single colour. Columns 1 to 3 of "hello" give "h", a
        // highlighted "el" and "lo". The columns are limited to the row's length.
        if (hasSelection() && row >= from.row && row <= to.row) {
            const int c0 = row == from.row ? std::min(from.column, int(text.size())) : 0;
            const int c1 = row == to.row ? std::min(to.column, int(text.size())) : int(text.size());
            const int left = fontMetrics().horizontalAdvance(text.left(c0));
            const int right = fontMetrics().horizontalAdvance(text.left(c1));
            // A selected line end shows as a little room after the text.
            const int extra = row < to.row ? fontMetrics().averageCharWidth() : 0;
            p.setPen(ink);
            p.drawText(x0, top + ascent, text.left(c0));
            p.fillRect(QRect(x0 + left, top, right - left + extra, h),
                       pal.color(QPalette::Highlight));
            p.setPen(pal.color(QPalette::HighlightedText));
            p.drawText(x0 + left, top + ascent, text.mid(c0, c1 - c0));
            p.setPen(ink);
            p.drawText(x0 + right, top + ascent, text.mid(c1));
        } else {
            p.setPen(ink);
            // The runs' baseline sits at the row's own ascent; rows keep one baseline.
            const QPointF origin(x0, top + ascent - rows[i]->ascent);
            for (const QGlyphRun& run : rows[i]->glyphs) p.drawGlyphRun(origin, run);
        }
    }
    paintedThrough_ = std::max(paintedThrough_, first + rows.size());
    // A wider row found while painting extends the horizontal range. The width does not shrink
    // here, so the value of the bar stays within range.
    if (widest > contentWidth_) {
        contentWidth_ = widest;
        updateRanges();
    }
}

// The entries must be sorted by row, because rowColor() finds them by binary search.
void TextView::setRowColors(std::vector<std::pair<std::size_t, QColor>> rows) {
    if (rows == rowColors_) return;
    rowColors_ = std::move(rows);
    viewport()->update();
}

// The search gives the first entry at or after the row, so the row itself must still be compared:
// with entries for 3 and 7, row 5 finds 7 and gets the palette's text colour.
QColor TextView::rowColor(std::size_t row) const {
    auto it = std::lower_bound(rowColors_.begin(), rowColors_.end(), row,
                               [](const auto& entry, std::size_t r) { return entry.first < r; });
    return it != rowColors_.end() && it->first == row ? it->second
                                                      : palette().color(QPalette::Text);
}

void TextView::resizeEvent(QResizeEvent* event) {
    // Asked before the new height changes the maximum; afterwards a view that grew lower would
    // seem to have left the bottom.
    const bool follow = atBottom() && rows_ > 0;
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetShapes();
        // Measured afresh rather than as a maximum with the old width, so a smaller font narrows
        // the range.
        contentWidth_ = fontMetrics().horizontalAdvance(rowText(longestRow_));
        updateRanges();
    }
}

// Turns a point of the viewport into a row and a column counted in UTF-16 units. Points outside
// the text give the nearest row, and a point right of the text the column after its last
// character.
TextView::Pos TextView::hit(QPoint point, bool characterUnder) const {
    Pos pos;
    if (rows_ == 0) return pos;
    const int y = point.y() - kMarginY + pixelOffset_;
    // Division rounds towards zero, so a point just above the first row would still count as that
    // row; the extra 1 makes it the row above, which lets a drag past the top edge scroll up.
    const long long row = firstVisibleRow() + y / lineHeight() - (y < 0 ? 1 : 0);
    pos.row =
        static_cast<std::size_t>(std::clamp<long long>(row, 0, static_cast<long long>(rows_) - 1));
    const QString text = rowText(pos.row);
    const int x = point.x() - kMarginX + horizontalScrollBar()->value();
    int left = 0;
    pos.column = static_cast<int>(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is stepped over as one, so the column does not fall between its halves.
        const int step = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int right = fontMetrics().horizontalAdvance(text.left(i + step));
        // With characters 10 pixels wide, x = 17 lies in the second one. As a caret position it is
        // past that character's middle at 15 and gives column 2; with characterUnder it is left of
        // the edge at 20 and gives column 1.
        if (x < (characterUnder ? right : (left + right) / 2)) {
            pos.column = i;
            break;
        }
        left = right;
        i += step - 1;
    }
    return pos;
}

void TextView::ensureVisible(Pos pos) {
    QScrollBar* v = verticalScrollBar();
    const int row = static_cast<int>(std::min<std::size_t>(pos.row, INT32_MAX));
    if (row < v->value()) v->setValue(row);
    // Scrolls just far enough to make the row the last visible one: row 40 with 10 visible gives a
    // first row of 31.
    if (row >= v->value() + visibleRows()) v->setValue(row - visibleRows() + 1);
    if (!horizontalScroll_) return;
    QScrollBar* h = horizontalScrollBar();
    const int x = fontMetrics().horizontalAdvance(rowText(pos.row).left(pos.column));
    const int room = viewport()->width() - 2 * kMarginX;
    if (x < h->value()) h->setValue(x);
    if (x > h->value() + room) h->setValue(x - room);
}

// Without extend both ends of the selection move to the same place, which leaves nothing selected.
void TextView::moveCursor(Pos to, bool extend) {
    cursor_ = to;
    if (!extend) anchor_ = to;
    ensureVisible(to);
    viewport()->update();
}

// With Shift the keys move the end of the selection; without it they scroll and leave the
// selection as it is. The bars limit the values they are given, so the scrolling keys need no
// checks at the ends.
void TextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const std::size_t last = rows_ == 0 ? 0 : rows_ - 1;
    const auto page = static_cast<std::size_t>(visibleRows());
    if (shift) {
        // Shift+keys move the end of the selection; it starts where the operator last
        // clicked, or at the top of the view.
        if (!hasSelection() && (cursor_.row < std::size_t(v->value()) ||
                                cursor_.row >= std::size_t(v->value()) + page))
            anchor_ = cursor_ = Pos{std::size_t(v->value()), 0};
        Pos to = cursor_;
        switch (event->key()) {
            case Qt::Key_Up:
                to.row = to.row > 0 ? to.row - 1 : 0;
                break;
            case Qt::Key_Down:
                to.row = std::min(last, to.row + 1);
                break;
            case Qt::Key_PageUp:
                to.row = to.row > page ? to.row - page : 0;
                break;
            case Qt::Key_PageDown:
                to.row = std::min(last, to.row + page);
                break;
            case Qt::Key_Left:
                if (to.column > 0)
                    --to.column;
                else if (to.row > 0)
                    to = Pos{to.row - 1, int(rowText(to.row - 1).size())};
                break;
            case Qt::Key_Right:
                if (to.column < rowText(to.row).size())
                    ++to.column;
                else if (to.row < last)
                    to = Pos{to.row + 1, 0};
                break;
            case Qt::Key_Home:
                to = ctrl ? Pos{} : Pos{to.row, 0};
                break;
            case Qt::Key_End:
                to = ctrl ? Pos{last, int(rowText(last).size())}
                          : Pos{to.row, int(rowText(to.row).size())};
                break;
            default:
                event->ignore();
                return;
        }
        // The new row may be shorter than the old one: from column 12 to a row of 5 characters the
        // cursor goes to column 5.
        to.column = std::min(to.column, int(rowText(to.row).size()));
        moveCursor(to, true);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up:
            v->setValue(v->value() - 1);
            break;
        case Qt::Key_Down:
            v->setValue(v->value() + 1);
            break;
        case Qt::Key_PageUp:
            v->setValue(v->value() - v->pageStep());
            break;
        case Qt::Key_PageDown:
            v->setValue(v->value() + v->pageStep());
            break;
        // Home goes to the top and the left edge; with Ctrl the sideways position stays.
        case Qt::Key_Home:
            v->setValue(0);
            if (!ctrl) h->setValue(0);
            break;
        case Qt::Key_End:
            v->setValue(v->maximum());
            break;
        case Qt::Key_Left:
            h->setValue(h->value() - h->singleStep());
            break;
        case Qt::Key_Right:
            h->setValue(h->value() + h->singleStep());
            break;
        default:
            // Enter, Escape and the rest belong to the dialog.
            event->ignore();
            return;
    }
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const Pos at = hit(event->position().toPoint());
    // A press in the row of a double click, within the double click interval, selects the whole
    // row. dragging_ stays false here, so moving the pointer before the release leaves that
    // selection alone.
    if (doubleClickTime_ && at.row == doubleClickRow_ &&
        event->timestamp() - *doubleClickTime_ <=
            static_cast<uint64_t>(QApplication::doubleClickInterval())) {
        doubleClickTime_.reset();
        anchor_ = Pos{at.row, 0};
        cursor_ = Pos{at.row, int(rowText(at.row).size())};
        viewport()->update();
        return;
    }
    doubleClickTime_.reset();
    dragging_ = true;
    moveCursor(at, event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    // Past the top or bottom edge the view scrolls along with the selection.
    moveCursor(hit(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

namespace {
// What a double click takes together: a run of Latin letters and digits (a hex value, a
// name), a run of Japanese letters (kana, kanji, the long vowel mark), a run of blanks, or
// one sign on its own.
enum CharClass { Sign, Latin, Japanese, Blank };
// Blanks are tested first, so the wide Japanese space at U+3000 is a Blank and not Japanese. In
// "0x1F:" the first four characters are Latin and the colon is a Sign.
CharClass charClass(QChar c) {
    if (c.isSpace()) return Blank;
    if (c.isLetterOrNumber() || c == u'_') return c.unicode() >= 0x3000 ? Japanese : Latin;
    return Sign;
}
}  // namespace

void TextView::wheelEvent(QWheelEvent* event) {
    // A wheel that counts pixels (a touchpad) scrolls by pixels; a notched wheel by rows, as
    // the scroll bar does.
    const QPoint pixels = event->pixelDelta();
    if (pixels.isNull()) return QAbstractScrollArea::wheelEvent(event);
    if (pixels.x() != 0 && horizontalScroll_)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - pixels.x());
    // A positive delta moves the content down, towards earlier rows, hence the minus.
    if (pixels.y() != 0) scrollByPixels(-pixels.y());
    event->accept();
}

// Works on the distance in pixels from the top of the text, then splits it into rows and a rest.
// With rows of 16, row 3, offset 10 and dy 30, that is 48 + 10 + 30 = 88: row 5, offset 8. At the
// maximum the rest is 0, so the end of the text rests on a whole row.
void TextView::scrollByPixels(int dy) {
    QScrollBar* v = verticalScrollBar();
    const long long h = lineHeight();
    const long long top =
        std::clamp<long long>(static_cast<long long>(v->value()) * h + pixelOffset_ + dy, 0,
                              static_cast<long long>(v->maximum()) * h);
    // Keeps the bar's handler from clearing the offset just set. The update below is still needed,
    // because a move within one row does not change the bar's value.
    pixelScrolling_ = true;
    pixelOffset_ = static_cast<int>(top % h);
    v->setValue(static_cast<int>(top / h));
    pixelScrolling_ = false;
    viewport()->update();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A double click selects the word under the pointer; a third click soon after, the row.
    dragging_ = false;
    const Pos at = hit(event->position().toPoint(), true);
    const QString text = rowText(at.row);
    int from = std::min(at.column, int(text.size())), to = from;
    if (!text.isEmpty()) {
        if (from == text.size()) --from;  // past the end of the row: its last word
        const CharClass kind = charClass(text[from]);
        to = from + 1;
        // The selection grows both ways over characters of the same class: a double click on the b
        // of "foo_bar = 12" takes columns 0 to 7. A Sign stays alone.
        if (kind != Sign) {
            while (from > 0 && charClass(text[from - 1]) == kind) --from;
            while (to < text.size() && charClass(text[to]) == kind) ++to;
        }
    }
    anchor_ = Pos{at.row, from};
    cursor_ = Pos{at.row, to};
    doubleClickRow_ = at.row;
    doubleClickTime_ = event->timestamp();
    viewport()->update();
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("コピー"));
    copyAction->setEnabled(hasSelection());
    QAction* all = menu.addAction(QStringLiteral("すべて選択"));
    all->setEnabled(rows_ > 0);
    // The event loop runs while the menu is open, so the text may change meanwhile; copy() and
    // selectAll() therefore check again. A dismissed menu gives null, which matches neither
    // action.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copyAction) copy();
    if (chosen == all) selectAll();
}

// Takes the rows known at the last catchUp(); rows that come later are not part of the selection.
void TextView::selectAll() {
    if (rows_ == 0) return;
    anchor_ = Pos{};
    cursor_ = Pos{rows_ - 1, int(rowText(rows_ - 1).size())};
    viewport()->update();
}

QString TextView::selectedText() const {
    if (!hasSelection()) return {};
    const Pos from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    const auto rows = rowsOf(generation_, from.row, to.row - from.row + 1);
    QString out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = from.row + i;
        QString text = fromUtf8(rows[i]);
        // The end is cut before the start, as both columns count from the row's beginning. Columns
        // 1 to 3 of "hello" give "hel" and then "el"; the other order would give "ell".
        if (row == to.row) text.truncate(to.column);
        if (row == from.row) text.remove(0, from.column);
        if (i > 0) out += QLatin1Char('\n');
        out += text;
    }
    return out;
}

QString TextView::shownText() const {
    QString out;
    const auto rows = rowsOf(generation_, 0, rows_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += QLatin1Char('\n');
        out += fromUtf8(rows[i]);
    }
    return out;
}

// With nothing selected the clipboard keeps what it holds.
void TextView::copy() const {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

}  // namespace ui
