#pragma once
// Dialog templates as the Win32 dialog manager reads them: a DLGTEMPLATEEX header and one
// DLGITEMTEMPLATEEX per control, built in memory from a ui::DialogTemplate. No window system
// header here, so tests and tools can look at the bytes too.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

namespace ui::win32 {

// The window class and styles one control is created with.
struct ControlClass {
    std::wstring className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// The dialog font's face: the Japanese gothic face of the template, fixed or proportional.
const wchar_t* dialogFace(const DialogTemplate& dialogTemplate);

// Class and styles of control `index` of the template (its group and tab stop depend on the
// controls before it).
ControlClass controlClass(const DialogTemplate& dialogTemplate, std::size_t index);

// Window style of the dialog itself. Modeless windows are shown once initialised, so their
// template is not visible.
uint32_t dialogStyle(const DialogTemplate& dialogTemplate);

// The template in memory, DWORD-aligned as CreateDialogIndirectParamW and
// DialogBoxIndirectParamW want it.
std::vector<uint32_t> buildDialogTemplate(const DialogTemplate& dialogTemplate);

// UTF-8 to UTF-16 and back, by the platform layer's conversions.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace ui::win32
