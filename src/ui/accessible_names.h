#pragma once
// What assistive technology (a screen reader) says a control is called: the words the operator
// sees for it. A control with a caption of its own is called by it; an edit, a picture, and a
// list or combo box without a caption by the label or group box that comes before it in the
// template, which is the text the window shows beside or around it.
#include <cstddef>
#include <string>

#include "ui/dialog_template.h"

namespace ui {

// The name of the template's control at `index`; "" where nothing in the window names it.
std::string accessibleName(const DialogTemplate& dialogTemplate, std::size_t index);

// A caption as it is read: without the '&' that marks its access key ("&&" is one '&').
std::string withoutAccessKey(const std::string& caption);

}  // namespace ui
