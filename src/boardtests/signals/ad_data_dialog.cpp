/*
 * Shows two lines of A/D samples as hex dumps and saves each to a file of its own. The dialog
 * copies both lines when it is made, so the caller's arrays may change or go away while it is
 * open. Dumps and files both come from these copies.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "boardtests/memory/frame_memory.h"
#include "boardtests/signals/ad_windows.h"
#include "platform/files.h"
#include "ui/backend.h"

using namespace adwin;
using ui::ControlKind;

namespace {

constexpr const char* kSaveCaption = "ダンプデータSAVE";

ui::DialogTemplate adDataTemplate() {
    ui::DialogTemplate t;
    t.templateId = 145;
    t.title = "A/Dデータ表示";
    t.width = 386;
    t.height = 290;
    t.fontPoints = 9;
    t.proportionalFont = false;  // the dump columns need the fixed-pitch face
    t.controls = {
        {ui::kNoId, ControlKind::Static, "A/D_1", 7, 7, 30, 8},
        {Ad1Dump, ControlKind::Edit, "", 7, 17, 310, 122,
         ui::MultiLine | ui::VScroll | ui::ReadOnly},
        {ui::kNoId, ControlKind::Static, "A/D_2", 7, 145, 30, 8},
        {Ad2Dump, ControlKind::Edit, "", 7, 155, 310, 122,
         ui::MultiLine | ui::VScroll | ui::ReadOnly},
        {SaveData, ControlKind::PushButton, "データ保存", 326, 17, 52, 14},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 326, 37, 52, 14},
    };
    return t;
}

// The file dialog may move the current directory; the program's relative paths must not.
class CurrentDirectory {
  public:
    // The overload with an error code does not throw; a failure is remembered in error_, and
    // restore() then does nothing because there is no directory to return to.
    CurrentDirectory() { saved_ = std::filesystem::current_path(error_); }
    void restore() {
        if (error_) return;
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }

  private:
    std::filesystem::path saved_;
    std::error_code error_;
};

}  // namespace

// Writes exactly kAdLinePixels raw bytes, so samples must point to at least that many.
AdFileResult WriteAdFile(const std::string& path, const uint8_t* samples, std::string* reason) {
    // Whole or absent: a short sample file would pass for data.
    bool created = false;
    if (platform::writeFileReplacing(
            path, std::string_view(reinterpret_cast<const char*>(samples), kAdLinePixels), reason,
            &created))
        return AdFileResult::Written;
    return created ? AdFileResult::WriteFailed : AdFileResult::OpenFailed;
}

AdDataDialog::AdDataDialog(const uint8_t* ad1, const uint8_t* ad2) : ui::Dialog(adDataTemplate()) {
    // Both pointers must be valid for kAdLinePixels bytes, as nothing here checks them.
    // AdGraphDialog passes a line of zeros when it has no samples.
    std::memcpy(ad1_.data(), ad1, kAdLinePixels);
    std::memcpy(ad2_.data(), ad2, kAdLinePixels);
}

void AdDataDialog::onInitDialog() {
    setItemText(Ad1Dump, "");
    setItemText(Ad1Dump, FormatHexDump(ad1_.data(), kAdLinePixels, 0));
    setItemText(Ad2Dump, "");
    setItemText(Ad2Dump, FormatHexDump(ad2_.data(), kAdLinePixels, 0));
}

void AdDataDialog::onCommand(int id, ui::Notify code) {
    if (id == SaveData && code == ui::Notify::Clicked) SaveAdData();
}

void AdDataDialog::SaveAdData() {
    // Taken once, before the first file dialog, so both rounds return to the directory that was
    // current when the button was pressed.
    CurrentDirectory directory;
    const std::pair<const char*, const uint8_t*> files[] = {{"AD1.dat", ad1_.data()},
                                                            {"AD2.dat", ad2_.data()}};
    for (auto [proposed, samples] : files) {
        auto path = ui::saveFileDialog(this, proposed, "*.*", /*askBeforeReplacing=*/false);
        // Cancelling skips this file only, so AD2.dat is still offered after AD1.dat was declined.
        if (!path) continue;
        // Needed in each round, since each file dialog may move the directory again.
        directory.restore();
        AdFileResult result = WriteAdFile(*path, samples);
        // A failure ends the whole save: if AD1.dat cannot be written, AD2.dat is not offered.
        if (result == AdFileResult::OpenFailed) {
            ui::messageBox(this, "ファイルのオープンに失敗しました。", kSaveCaption,
                           ui::MB_OK | ui::MB_ICONSTOP);
            directory.restore();
            return;
        }
        if (result == AdFileResult::WriteFailed) {
            ui::messageBox(this, "ファイルの書き込みに失敗しました。", kSaveCaption,
                           ui::MB_OK | ui::MB_ICONSTOP);
            directory.restore();
            return;
        }
    }
    ui::messageBox(this, "SAVE終了しました。", kSaveCaption, ui::MB_OK);
}
