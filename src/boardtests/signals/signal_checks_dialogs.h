#pragma once
// Parameter blocks and parameter dialogs of the D/A check, the board synchronisation
// output check and the blanking output check. Each dialog edits the block it is given and
// runs on the window thread.
#include <cstdint>
#include <string>

#include "ui/dialog.h"

struct DaCheckParams {
    int32_t dac1Selected = 0;
    int32_t dac2Selected = 0;
    std::string dac1Text;
    std::string dac2Text;
    uint32_t dac1Value = 0;
    uint32_t dac2Value = 0;
};

struct SyncOutParams {
    int32_t ledOn = 1;
};

struct BlankingParams {
    int32_t foSelected = 0;
    int32_t fl0Selected = 0;
    std::string foText;
    std::string fl0Text;
    uint32_t foValue = 0;
    uint32_t fl0Value = 0;
};

// Control ids.
namespace signalids {
inline constexpr int Settings = 1035;
inline constexpr int Dac1Check = 1074;
inline constexpr int Dac1Edit = 1072;
inline constexpr int Dac2Check = 1075;
inline constexpr int Dac2Edit = 1073;
inline constexpr int LedOn = 1128;
inline constexpr int LedOff = 1129;
inline constexpr int FoCheck = 1076;
inline constexpr int FoEdit = 1078;
inline constexpr int Fl0Check = 1077;
inline constexpr int Fl0Edit = 1079;
}  // namespace signalids

// The two dialogs that select up to two outputs and take a hexadecimal word for each share
// their 設定 rules; only the ids, the messages and the block differ.
class OutputPairParamDialog : public ui::Dialog {
  public:
    // Stores the controls into the block as 設定 does. Returns the refusal message, or an
    // empty text when the values were accepted (the caller shows the box).
    std::string storeSettings();

  protected:
    struct Binding {
        int32_t* firstSelected;
        int32_t* secondSelected;
        std::string* firstText;
        std::string* secondText;
        uint32_t* firstValue;
        uint32_t* secondValue;
    };
    struct Layout {
        int firstCheck, firstEdit, secondCheck, secondEdit;
        const char* firstMissing;   // message for a ticked first output without data
        const char* secondMissing;  // the same for the second
    };

    OutputPairParamDialog(ui::DialogTemplate dialogTemplate, Layout layout);
    // The block the dialog edits.
    virtual bool bind(Binding& binding) = 0;

    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    Layout layout_;
};

class DaCheckParamDialog : public OutputPairParamDialog {
  public:
    explicit DaCheckParamDialog(DaCheckParams& params);

  protected:
    bool bind(Binding& binding) override;

  private:
    DaCheckParams& params_;
};

class BlankingParamDialog : public OutputPairParamDialog {
  public:
    explicit BlankingParamDialog(BlankingParams& params);

  protected:
    bool bind(Binding& binding) override;

  private:
    BlankingParams& params_;
};

class SyncOutParamDialog : public ui::Dialog {
  public:
    explicit SyncOutParamDialog(SyncOutParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    SyncOutParams& params_;
};

ui::DialogTemplate daCheckParamDialogTemplate();
ui::DialogTemplate blankingParamDialogTemplate();
ui::DialogTemplate syncOutParamDialogTemplate();
