#include "app/simulator_panel.h"

namespace {

constexpr int kPanelText = 1000;

ui::DialogTemplate simulatorPanelTemplate() {
    ui::DialogTemplate t;
    t.title = "シミュレータ";
    t.width = 180;
    t.height = 70;
    t.controls = {
        {kPanelText, ui::ControlKind::Edit, "", 4, 4, 172, 62,
         ui::ReadOnly | ui::MultiLine | ui::VScroll},
    };
    return t;
}

}  // namespace

SimulatorPanel::SimulatorPanel(std::function<std::string()> text)
    : ui::Dialog(simulatorPanelTemplate()), text_(std::move(text)) {}

void SimulatorPanel::refresh() {
    std::string text = text_();
    if (text != itemText(kPanelText)) setItemText(kPanelText, text);
}
