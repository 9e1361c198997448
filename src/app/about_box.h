#pragma once
// The about box: the program's icon, its version line and OK.
#include "ui/dialog.h"

ui::DialogTemplate aboutBoxTemplate();

class AboutBox : public ui::Dialog {
  public:
    AboutBox() : ui::Dialog(aboutBoxTemplate()) {}
};
