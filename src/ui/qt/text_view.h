#pragma once
// Read-only multi-line text on screen: the log pane and the dump edits. The text stays in a
// TextLog (the log's own, or one the view keeps for a dump); the view paints only the rows
// it shows, so a million lines cost no more to show than forty. A row is shaped once (its
// glyph runs are kept while it is near the view), and a growing text is painted at most
// once a display frame, however fast it grows. It scrolls by rows (wheel,
// scroll bar, arrows, PageUp/PageDown, Home/End) and by pixels (a touchpad), follows the end of a
// growing text only while it is at the bottom, and selects with the mouse (a double click: a word,
// a third click: the row) and Shift+keys for Ctrl+C. Window thread only.
#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/text_log.h"

class QScreen;

namespace ui {

// Milliseconds of one display frame of the screen (60 Hz where it does not say, or none is
// given): how often a changing view is worth painting.
int frameMsOf(const QScreen* screen);

class TextView : public QAbstractScrollArea {
  public:
    // horizontalScroll: long rows scroll sideways; otherwise they are cut at the right edge.
    TextView(bool horizontalScroll, bool verticalBar, QWidget* parent = nullptr);
    ~TextView() override;

    // Shows a store kept elsewhere (null: the view's own one again).
    void setLog(TextLog* log);
    // Replaces the text of the view's own store.
    void setText(std::string_view text);
    // Shows a text kept elsewhere where it is, without a copy (a dump of a megabyte): the
    // view only finds its line starts. The text must stay as it is until it is shown again
    // with another version (after every change) or the view is given something else; the
    // same text in the same version is not looked at again.
    void showText(const std::string& text, uint64_t version);
    TextLog& log() const { return *log_; }
    // Rows drawn in a colour of their own, ascending by row (a table's rows out of their
    // limits); the others in the palette's text colour. Kept until the next call.
    void setRowColors(std::vector<std::pair<std::size_t, QColor>> rows);
    // The colour the row is painted in.
    QColor rowColor(std::size_t row) const;

    // Takes in what the store gained: the row count, the scroll ranges, the bottom. Cheap
    // whatever the size of the text; a timer of the window calls it at display rate.
    void catchUp();

    std::size_t rowCount() const { return rows_; }
    int firstVisibleRow() const;
    int visibleRows() const;
    bool atBottom() const;
    // The rows shown so far with "\n" between them (what the widget would copy as a whole).
    QString shownText() const;
    QString selectedText() const;
    bool hasSelection() const { return anchor_ != cursor_; }
    void selectAll();
    // One past the last row a paint has put on screen (0 before the first paint).
    std::size_t paintedThrough() const { return paintedThrough_; }
    // Paints so far, and rows shaped so far (each row of a text once, while it stays near
    // the view).
    uint64_t paintCount() const { return paints_; }
    uint64_t shapedRowCount() const { return shapedRows_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Pos {
        std::size_t row = 0;
        int column = 0;  // UTF-16 units into the row's text
        auto operator<=>(const Pos&) const = default;
    };
    QString rowText(std::size_t row) const;
    // What the view shows: the log, or the text shown in place.
    TextLog::Snapshot snapshotNow() const;
    std::vector<std::string> rowsOf(uint64_t generation, std::size_t first,
                                    std::size_t count) const;
    // A row as it is drawn: its text, its glyph runs and their width.
    struct ShapedRow {
        QString text;
        QList<QGlyphRun> glyphs;
        qreal ascent = 0;
        int width = 0;
    };
    ShapedRow shape(const std::string& bytes) const;
    // The rows from first on, shaped, from the cache where they are there.
    std::vector<const ShapedRow*> shapedRows(std::size_t first, std::size_t count);
    void forgetShapes();
    // An update for what the text gained: now, or at the start of the next display frame.
    void updateForGrowth();
    int frameMs() const;
    int lineHeight() const;
    // The cursor place nearest the point, or (characterUnder) the character the point is on.
    Pos hit(QPoint viewportPoint, bool characterUnder = false) const;
    void moveCursor(Pos to, bool extend);
    void ensureVisible(Pos pos);
    void updateRanges();
    void scrollByPixels(int dy);
    void copy() const;

    std::vector<std::pair<std::size_t, QColor>> rowColors_;
    std::unique_ptr<TextLog> own_;
    TextLog* log_;
    // The text shown in place (showText), or null while the view shows log_.
    const std::string* inPlace_ = nullptr;
    std::vector<std::size_t> inPlaceStarts_;  // where each row begins
    TextLog::Snapshot inPlaceShape_;
    uint64_t inPlaceVersion_ = 0;
    bool horizontalScroll_;
    uint64_t generation_ = 0;
    std::size_t rows_ = 0;
    std::size_t longestRow_ = 0;
    std::size_t longestBytes_ = 0;
    int contentWidth_ = 0;
    Pos anchor_, cursor_;
    bool dragging_ = false;
    // Pixels of the first visible row scrolled out at the top (a touchpad's scrolling); the
    // scroll bar's value stays the row. Zero once anything scrolls by rows.
    int pixelOffset_ = 0;
    bool pixelScrolling_ = false;
    // The double click a third click may turn into a row selection.
    std::size_t doubleClickRow_ = 0;
    std::optional<uint64_t> doubleClickTime_;
    std::size_t paintedThrough_ = 0;
    // Finished rows of this generation already shaped (the last row may still grow, so it
    // is shaped afresh each time).
    std::unordered_map<std::size_t, ShapedRow> shapes_;
    ShapedRow lastRow_;
    uint64_t paints_ = 0;
    uint64_t shapedRows_ = 0;
    QElapsedTimer sincePaint_;
    bool growthUpdatePending_ = false;
    bool catchingUp_ = false;  // scrolling to follow the end waits for the frame's update
};

}  // namespace ui
