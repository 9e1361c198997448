#pragma once
// MainTestDialog: the main window, the one object that owns the session (Session).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlib/board_library.h"
#include "session/session.h"
#include "ui/dialog.h"

// Control ids of the main window.
namespace mainwin {
inline constexpr int RunList = 1000;
inline constexpr int Catalogue = 1001;
inline constexpr int Add = 1002;
inline constexpr int Delete = 1003;
inline constexpr int MoveUp = 1004;
inline constexpr int MoveDown = 1005;
inline constexpr int Clear = 1006;
inline constexpr int LogPane = 1007;
inline constexpr int RepeatCount = 1008;
inline constexpr int Parameters = 1009;
inline constexpr int PolicyStop = 1010;
inline constexpr int PolicyContinue = 1011;
inline constexpr int Run = 1012;
inline constexpr int Cancel = 1013;
inline constexpr int Quit = 1;  // TP終了, the dialog's OK command
inline constexpr int BoardId = 1022;
inline constexpr int StatusBox = 1027;
inline constexpr int PassCounter = 1016;
inline constexpr int StartTime = 1017;
inline constexpr int EndTime = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int SettingsButton = 1035;  // 設定 of the parameter dialogs
}  // namespace mainwin

// The system command of the about entry (the four low bits are the platform's).
inline constexpr int kAboutCommand = 0x10;

// The main window: its controls, what enables them, and the commands they give the session
// it owns. A headless run drives the same window on the headless backend.
class MainTestDialog : public ui::Dialog {
  public:
    explicit MainTestDialog(BoardLibrary& board);
    ~MainTestDialog() override;

    Session& session() { return session_; }
    const Session& session() const { return session_; }

    // Any thread: the status box text in black or red, through the window thread.
    void setStatus(std::string_view text, bool red);
    // Any thread: shown in the status line below the window unless the operator note handler
    // takes it (a headless run prints it).
    void noteForOperator(const std::string& text);
    // Window thread: the note below the controls, under the line that says what the run
    // does; empty hides it.
    void setNote(const std::string& text);
    const std::string& note() const { return note_; }

    // Worker thread, as test `position` of `count` in the run list begins in pass `pass` of
    // `passes`: the line below the controls says so ("実行中: 3/5 NAME パス 2/10"). The window
    // shows the newest at most once a display frame; the worker never waits for it.
    void showRunStep(uint32_t position, uint32_t count, const std::string& name, uint32_t pass,
                     uint32_t passes);
    // Worker thread: what the running test waits for, with the time left (TestContext).
    void showWaiting(const std::string& what, std::optional<uint32_t> limitMs);
    // The line as it stands (window thread).
    const std::string& runLine() const { return runLine_; }
    // Set before create().
    void setOperatorNoteHandler(std::function<void(const std::string&)> handler);
    // Follows the template's title whenever the window opens (the simulated board names
    // itself there). Set before create().
    void setTitleSuffix(std::string suffix);

    // The run command (テスト実行). Window thread.
    enum class RunCommandResult { Started, NoTests, ZeroCount, BoardFailed };
    RunCommandResult runCommand();
    // Called on the window thread once the run command has taken the run list and the count,
    // before its first board call (a headless run begins its record there, so that a fault in
    // BoardOpen still leaves one).
    void setBeforeBoardCalls(std::function<void()> call);
    // Called on the window thread when the run command's board open failed, after the
    // status and the log say so (a record begun before the open is closed there).
    void setAfterFailedOpen(std::function<void()> call);
    void cancelCommand();
    // Window thread: パラメータ指定 is enabled while the selected entry has a dialog.
    void updateParameterButton();

    // Shows the about box; the application sets it (the box belongs to the application).
    void setAboutBox(std::function<void()> show);
    // More entries of the window's menu after the about entry, each with its handler
    // (window thread). Set before the window opens.
    void addMenuCommand(int command, std::string text, std::function<void()> handler);
    // Asked on the window thread when テスト実行 is pressed; false starts no run.
    void setBeforeRunCommand(std::function<bool()> ask);

    // Window thread: ends the session in order (Session::teardown).
    void teardown() { session_.teardown(); }
    bool tornDown() const { return session_.tornDown(); }

    // During a run the operator must always see キャンセル, the error policy, the status and
    // the pass counter; then the run list with its buttons; then the log.
    ui::InSight needInSight(int id) const override;

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;
    void onOk() override;
    void onCancel() override;
    void onClose() override;
    void onSysCommand(int command) override;

  private:
    struct MenuCommand {
        int command;
        std::string text;
        std::function<void()> handler;
    };

    struct RunLineState;
    // Window thread.
    void showStatusParts();
    static void serveRunLine(const std::shared_ptr<RunLineState>& state);
    void requestRunLine();

    Session session_;
    std::shared_ptr<RunLineState> runLineState_;
    std::string runLine_;
    std::string note_;
    std::string titleSuffix_;
    std::function<void(const std::string&)> onOperatorNote_;
    std::function<void()> showAboutBox_;
    std::function<bool()> beforeRunCommand_;
    std::function<void()> beforeBoardCalls_;
    std::function<void()> afterFailedOpen_;
    std::vector<MenuCommand> menuCommands_;
    bool closing_ = false;  // the window is ending: commands that arrive meanwhile do nothing
};

// The main window's template.
ui::DialogTemplate mainTestDialogTemplate();
