#pragma once
// The window backend on Qt Widgets: one top-level dialog window per open Dialog and one
// widget per control of its template, placed in dialog units converted to pixels from the
// dialog font, as Windows lays out its dialogs. Widgets mirror the Dialog's
// control state (controlChanged) and turn the operator's actions into the Dialog's user*()
// calls. Window thread only.
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <map>
#include <string>

#include "ui/backend.h"
#include "ui/dialog_template.h"
#include "ui/window_placement.h"

class QWidget;

namespace ui {

// How often log panes catch up with their TextLog.
inline constexpr int kLogRefreshMs = 40;

class QtBackend : public Backend {
  public:
    QtBackend();

    void createWindow(Dialog& dialog) override;
    int runModal(Dialog& dialog) override;
    void endModal(Dialog& dialog, int code) override;
    void destroyWindow(Dialog& dialog) override;
    void controlChanged(Dialog& dialog, int id) override;
    void titleChanged(Dialog& dialog) override;
    void statusLineChanged(Dialog& dialog) override;
    void surfaceChanged(Dialog& dialog, int id) override;
    void repaintNow(Dialog& dialog) override;
    Size pixelSize(const Dialog& dialog, int widthDu, int heightDu) override;
    Rgb faceColor() const override;
    int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    std::optional<std::string> fileDialog(Dialog* owner, FileDialogKind kind,
                                          const std::string& proposed,
                                          const std::string& filter) override;

    // Calls travel as queued calls on the application object, which lives on the window
    // thread; waits turn the event loop.
    void callOnWindowThread(const std::function<void()>& fn) override;
    void postToWindowThread(std::function<void()> fn) override;
    bool waitPumping(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void wakeWindowThread() override {}
    void postToWindowThreadAfter(std::chrono::milliseconds delay,
                                 std::function<void()> fn) override;
    bool delaysPosts() const override { return true; }
    // The primary screen's refresh period (60 Hz where it does not say).
    std::chrono::milliseconds displayFrame() const override;

  private:
    // Where a new modeless window goes, as WindowPlaces says.
    void placeModeless(QWidget* window);
    void placeMainWindow(QWidget* window);
    void rememberPosition(QWidget* window);

    WindowPlaces places_;
};

// The image that shows a surface: it wraps the surface's pixels, no copy.
QImage surfaceImage(const Surface& surface);

// The face standing in for the template's gothic font, at the template's point size.
QFont dialogFont(const DialogTemplate& dialogTemplate);
// Dialog base units of a font: the average width of the 52 Latin letters (rounded) and the
// font height. A dialog unit is a quarter of the width and an eighth of the height.
QSize dialogBaseUnits(const QFont& font);

// The window showing a dialog, or null while it has none on this backend.
QWidget* windowOf(const Dialog& dialog);
// The widget of a control, or null.
QWidget* controlWidget(const Dialog& dialog, int id);
// Makes every log pane of the dialog show all of its log's text now. Otherwise a timer
// does it at display rate, a few milliseconds of work per turn of the event loop.
void catchUpLogs(Dialog& dialog);

// Loads Qt's own Japanese texts (file boxes, the standard edit menus) into the application,
// once. Returns false where the translations are not installed; the texts stay English.
bool installQtTranslations();

// The program's icon, drawn here rather than shipped as a file.
QIcon applicationIcon();

}  // namespace ui
