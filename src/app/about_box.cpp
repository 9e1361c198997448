/*
 * Lays out the fixed dialog template that AboutBox hands to its base class: one icon, one text and
 * an OK button, with the version text asked for at each call.
 */
#include "app/about_box.h"

#include "platform/program_version.h"

ui::DialogTemplate aboutBoxTemplate() {
    ui::DialogTemplate t;
    t.templateId = 100;
    t.title = "ZorvaneTPのﾊﾞｰｼﾞｮﾝ情報";
    t.width = 217;
    t.height = 55;
    t.fontPoints = 9;
    t.proportionalFont = true;
    using ui::ControlKind;
    t.controls = {
        {ui::kNoId, ControlKind::Icon, "128", 11, 17, 20, 20},
        {ui::kNoId, ControlKind::Static,
         std::string("ZorvaneTP Version ") + platform::programVersion(), 40, 10, 119, 8},
        {ui::IDOK, ControlKind::DefaultPushButton, "OK", 178, 7, 32, 14, ui::GroupStart},
    };
    return t;
}
