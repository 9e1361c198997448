#pragma once
// Read-only multi-line text on screen: the log pane and the dump edits. The text stays in a
// TextLog (the log's own, or one the view keeps for a dump); the view paints only the rows
// it shows, so a million lines cost no more to show than forty. It scrolls by rows (wheel,
// scroll bar, arrows, PageUp/PageDown, Home/End) and by pixels (a touchpad), follows the end of a growing text only
// while it is at the bottom, and selects with the mouse (a double click: a word, a third
// click: the row) and Shift+keys for Ctrl+C.
// Window thread only.
#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ui {

class TextLog;

class TextView : public QAbstractScrollArea {
  public:
    // horizontalScroll: long rows scroll sideways; otherwise they are cut at the right edge.
    TextView(bool horizontalScroll, bool verticalBar, QWidget* parent = nullptr);
    ~TextView() override;

    // Shows a store kept elsewhere (null: the view's own one again).
    void setLog(TextLog* log);
    // Replaces the text of the view's own store.
    void setText(std::string_view text);
    TextLog& log() const { return *log_; }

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

  private:
    struct Pos {
        std::size_t row = 0;
        int column = 0;  // UTF-16 units into the row's text
        auto operator<=>(const Pos&) const = default;
    };
    QString rowText(std::size_t row) const;
    int lineHeight() const;
    // The cursor place nearest the point, or (characterUnder) the character the point is on.
    Pos hit(QPoint viewportPoint, bool characterUnder = false) const;
    void moveCursor(Pos to, bool extend);
    void ensureVisible(Pos pos);
    void updateRanges();
    void scrollByPixels(int dy);
    void copy() const;

    std::unique_ptr<TextLog> own_;
    TextLog* log_;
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
};

}  // namespace ui
