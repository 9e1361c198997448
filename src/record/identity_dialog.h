#pragma once
// The board's identity for the run records: the dialog of the main window's menu (serial
// number, operator, station) and the serial number prompt before a run ([RECORD] ASKSERIAL=1).
#include "record/run_record.h"
#include "ui/dialog.h"

namespace record {

namespace identitydlg {
inline constexpr int Serial = 1000;
inline constexpr int Operator = 1001;
inline constexpr int Station = 1002;
}  // namespace identitydlg

ui::DialogTemplate identityDialogTemplate();
ui::DialogTemplate serialPromptTemplate();

// Modal. OK stores the three texts into identity; キャンセル keeps it as it was.
class IdentityDialog : public ui::Dialog {
  public:
    explicit IdentityDialog(Identity& identity)
        : ui::Dialog(identityDialogTemplate()), identity_(identity) {}

  protected:
    void onInitDialog() override;
    void onOk() override;

  private:
    Identity& identity_;
};

// Modal, before each run: Enter accepts (a bar code scanner ends its line with it), so OK is
// the default button; OK stores the serial number, キャンセル starts no run.
class SerialPromptDialog : public ui::Dialog {
  public:
    explicit SerialPromptDialog(Identity& identity)
        : ui::Dialog(serialPromptTemplate()), identity_(identity) {}

  protected:
    void onOk() override;

  private:
    Identity& identity_;
};

}  // namespace record
