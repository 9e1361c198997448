/*
 * Shows a caller-supplied text in a read-only box, one output per line. Each refresh calls text_
 * again and splits the result.
 */
#include "app/simulator_panel.h"

namespace {

constexpr int kPanelText = 1000;

ui::DialogTemplate simulatorPanelTemplate() {
    ui::DialogTemplate t;
    t.title = "シミュレータ";
    t.width = 130;
    t.height = 74;
    t.controls = {
        {kPanelText, ui::ControlKind::Edit, "", 4, 4, 122, 66, ui::ReadOnly | ui::MultiLine, 0, 0,
         "シミュレータの治具"},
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
        // Skips the whole run of blanks, so three between "A=1" and "B=2" still give one break;
        // blanks at the end leave a last line break and stop the loop.
        from = summary.find_first_not_of(' ', gap);
        if (from == std::string::npos) break;
    }
    return out;
}

}  // namespace

SimulatorPanel::SimulatorPanel(std::function<std::string()> text)
    : ui::Dialog(simulatorPanelTemplate()), text_(std::move(text)) {}

void SimulatorPanel::refresh() {
    std::string text = panelLines(text_());
    // The box is written only when the text differs, not on every timer tick.
    if (text != itemText(kPanelText)) setItemText(kPanelText, text);
}
