#include "session/diagnosis_dialog.h"

#include <mutex>

#include "session/session.h"

using ui::ControlKind;

ui::DialogTemplate diagnosisDialogTemplate() {
    ui::DialogTemplate t;
    t.title = "診断";
    // Wide enough for a converter's whole line; a longer line (a long area name) scrolls
    // sideways rather than being cut off.
    t.width = 500;
    t.height = 220;
    t.controls = {
        {diagwin::Text, ControlKind::Edit, "", 7, 7, 486, 184,
         ui::ReadOnly | ui::MultiLine | ui::VScroll | ui::HScroll},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 439, 199, 54, 14},
    };
    return t;
}

DiagnosisDialog::DiagnosisDialog(Session& session)
    : ui::Dialog(diagnosisDialogTemplate()), session_(session) {}

void DiagnosisDialog::refresh() {
    if (!isOpen()) return;
    std::string text;
    {
        std::lock_guard guard(session_.diagnosisLock());
        text = DiagnosisText(session_.executedTests(), "\r\n");
    }
    setItemText(diagwin::Text, text);
}

std::string DiagnosisText(const std::vector<ExecutedTest>& tests, const std::string& lineEnd) {
    std::string out;
    for (const auto& t : tests) {
        if (t.diagnosis.empty()) continue;
        out += "診断 " + t.name + " (" + std::to_string(t.pass) + "回目)" + lineEnd;
        for (const auto& line : diagnosis::describeDiagnosis(t.diagnosis))
            out += "  " + line + lineEnd;
    }
    if (out.empty()) out = "診断できる試験はありません。" + lineEnd;
    return out;
}
