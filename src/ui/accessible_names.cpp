#include "ui/accessible_names.h"

namespace ui {

std::string withoutAccessKey(const std::string& caption) {
    std::string text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

std::string accessibleName(const DialogTemplate& dialogTemplate, std::size_t index) {
    const auto& controls = dialogTemplate.controls;
    if (index >= controls.size()) return {};
    const ControlLayout& control = controls[index];
    // An edit's caption is its first text, not its name.
    const bool namedByCaption =
        control.kind != ControlKind::Edit && control.kind != ControlKind::RichEdit;
    if (namedByCaption && !control.caption.empty()) return withoutAccessKey(control.caption);
    for (std::size_t i = index; i-- > 0;) {
        const ControlLayout& before = controls[i];
        if (before.kind == ControlKind::Static || before.kind == ControlKind::GroupBox)
            return withoutAccessKey(before.caption);
    }
    return {};
}

}  // namespace ui
