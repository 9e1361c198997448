#pragma once
// The board's identity for the run records: the dialog of the main window's menu (serial
// number, operator, station, and the run's metadata as KEY=VALUE lines) and the serial
// number prompt before a run ([RECORD] ASKSERIAL=1).
#include <optional>
#include <string>
#include <string_view>

#include "record/run_record.h"
#include "ui/dialog.h"

namespace record {

namespace identitydlg {
inline constexpr int Serial = 1000;
inline constexpr int Operator = 1001;
inline constexpr int Station = 1002;
inline constexpr int Meta = 1003;
}  // namespace identitydlg

// What is wrong with one KEY=VALUE of the metadata, whether from --meta or a line of the
// dialog's field: the same rules for both, so that either can hold what the other holds.
enum class MetaProblem {
    None,
    BadKey,            // no '=', or a KEY that is not 1 to 64 of letters, digits, '_', '-', '.'
    ControlCharacter,  // the value is more than one line, or holds a tab or an escape
    NotUtf8,
    GivenTwice,  // the KEY is in earlier already
    TooLong,     // the value is longer than kMetaValueBytes
};
// The KEY of text, for the messages: what comes before its first '='.
std::string_view metaKeyOf(std::string_view text);
MetaProblem metaFieldProblem(std::string_view text, const RecordMeta& earlier);

// The dialog's field: one KEY=VALUE a line, in order, empty lines left out. The state's
// "\r\n" line ends are taken as the backends keep them, and plain "\n" as well.
std::string metaFieldText(const RecordMeta& meta);
// The pairs of the field's text; nullopt with problem set to the operator's message (its line
// named) when a line is refused.
std::optional<RecordMeta> parseMetaFieldText(std::string_view text, std::string& problem);

ui::DialogTemplate identityDialogTemplate();
ui::DialogTemplate serialPromptTemplate();

// Modal. OK stores the three texts into identity and the metadata into meta, or, when a
// metadata line is refused, says why and stays open with everything as typed; キャンセル
// keeps both as they were.
class IdentityDialog : public ui::Dialog {
  public:
    IdentityDialog(Identity& identity, RecordMeta& meta)
        : ui::Dialog(identityDialogTemplate()), identity_(identity), meta_(meta) {}

  protected:
    void onInitDialog() override;
    void onOk() override;

  private:
    Identity& identity_;
    RecordMeta& meta_;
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
