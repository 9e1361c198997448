#include "app/window_mode.h"

#include <QApplication>
#include <QTimer>
#include <memory>

#include "app/about_box.h"
#include "session/main_test_dialog.h"
#include "ui/qt/qt_backend.h"

namespace {

constexpr int kPanelText = 1000;
constexpr int kPanelRefreshMs = 200;

ui::DialogTemplate simulatorPanelTemplate() {
    ui::DialogTemplate t;
    t.title = "シミュレータ";
    t.width = 130;
    t.height = 74;
    t.controls = {
        {kPanelText, ui::ControlKind::Edit, "", 4, 4, 122, 66, ui::ReadOnly | ui::MultiLine},
    };
    return t;
}

// One output per line: the summary separates them by two blanks, and a line broken inside
// "D/AC2=0H" reads as two outputs.
std::string panelLines(const std::string& summary) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t gap = summary.find("  ", from);
        out.append(summary, from, gap == std::string::npos ? std::string::npos : gap - from);
        if (gap == std::string::npos) break;
        out += "\r\n";
        from = summary.find_first_not_of(' ', gap);
        if (from == std::string::npos) break;
    }
    return out;
}

// What the simulated jig shows (LEDs, outputs), for the operator of a board that is not
// there. It stays open as long as the main window.
class SimulatorPanel : public ui::Dialog {
  public:
    explicit SimulatorPanel(std::function<std::string()> text)
        : ui::Dialog(simulatorPanelTemplate()), text_(std::move(text)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { refresh(); });
    }

  protected:
    void onInitDialog() override {
        refresh();
        timer_.start(kPanelRefreshMs);
    }
    void onDestroy() override { timer_.stop(); }
    void onClose() override {}
    void onCancel() override {}

  private:
    void refresh() {
        std::string text = panelLines(text_());
        if (text != itemText(kPanelText)) setItemText(kPanelText, text);
    }

    std::function<std::string()> text_;
    QTimer timer_;
};

}  // namespace

int runWindowMode(BoardLibrary& board, const std::string& configPath,
                  std::function<std::string()> simulatorPanel) {
    ui::QtBackend backend;
    ui::setBackend(&backend);
    QApplication::setWindowIcon(ui::applicationIcon());
    ui::installQtTranslations();
    {
        // Message and file boxes in the dialogs' face, so that their Japanese texts match.
        ui::DialogTemplate boxes;
        boxes.proportionalFont = true;
        QApplication::setFont(ui::dialogFont(boxes));
    }
    {
        MainTestDialog dialog(board);
        dialog.configPath = configPath;
        dialog.showAboutBox = [&dialog] {
            AboutBox about;
            about.doModal(&dialog);
        };
        std::unique_ptr<SimulatorPanel> panel;
        QObject scope;
        if (simulatorPanel) {
            // Opened from inside the main window's modal loop, so it can be owned by it.
            QTimer::singleShot(0, &scope, [&] {
                if (!dialog.isOpen()) return;
                panel = std::make_unique<SimulatorPanel>(simulatorPanel);
                panel->create(&dialog);
            });
        }
        dialog.doModal();
        // TP終了 and the close box tear the session down; any other end must too.
        if (!dialog.tornDown()) dialog.teardown();
        panel.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
    return 0;
}
