#include "ui/accessible_names.h"

namespace ui {

std::string withoutAccessKey(const std::string& caption) {
    std::string text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // "&&" skips one and keeps the other; an '&' that ends the caption stays.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

namespace {

bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A group box's caption without its note in brackets: "バンク指定（コンペアのみ複数指定可）"
// is バンク指定 as a name.
std::string withoutNote(std::string caption) {
    for (const char* open : {"（", "("}) {
        auto at = caption.find(open);
        if (at != std::string::npos && at > 0) caption.erase(at);
    }
    return caption;
}

}  // namespace

std::string accessibleName(const DialogTemplate& dialogTemplate, std::size_t index) {
    const auto& controls = dialogTemplate.controls;
    if (index >= controls.size()) return {};
    const ControlLayout& control = controls[index];
    if (!control.name.empty()) return control.name;
    // An edit's caption is its first text, not its name.
    const bool namedByCaption =
        control.kind != ControlKind::Edit && control.kind != ControlKind::RichEdit;
    // A caption of digits alone (bank boxes 0 to 3) says which one, not what: the group box
    // around it says what it numbers.
    if (namedByCaption && isNumber(control.caption)) {
        for (std::size_t i = index; i-- > 0;)
            if (controls[i].kind == ControlKind::GroupBox)
                return withoutAccessKey(withoutNote(controls[i].caption)) + " " + control.caption;
    }
    if (namedByCaption && !control.caption.empty()) return withoutAccessKey(control.caption);
    for (std::size_t i = index; i-- > 0;) {
        const ControlLayout& before = controls[i];
        if (before.kind == ControlKind::Static || before.kind == ControlKind::GroupBox)
            return withoutAccessKey(before.caption);
    }
    return {};
}

}  // namespace ui
