#include "boardtests/memory/dsp_download.h"

#include "boardtests/memory/browse_directory.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/test_context.h"
#include "platform/data_files.h"
#include "ui/backend.h"

using ui::ControlKind;

int32_t DspDownloadTest(TestContext& context, const std::string& dspFilePath) {
    // The path goes to the library as it stands, empty or not: the library judges the file.
    // Only a bare name that is not in the working folder means the shipped sample of that name.
    const std::string path = platform::findDataFile(dspFilePath);
    int32_t rc = context.board().BoardDownloadDsp(context.boardHandle(), path);
    if (rc == BOARD_ERROR_DSP_DOWNLOAD) {
        context.appendLog("ダウンロード中に障害が発生しました。\r\n");
        return rc;
    }
    if (rc != 0) context.appendLog("ダウンロードが失敗しました。\r\n");
    return rc;
}

ui::DialogTemplate dspDownloadParamDialogTemplate() {
    ui::DialogTemplate t;
    t.templateId = 135;
    t.title = "DSPダウンロード パラメータ";
    t.width = 262;
    t.height = 62;
    t.proportionalFont = true;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "ダウンロードファイル指定", 7, 8, 100, 8},
        {dspdownload::Path, ControlKind::Edit, "", 7, 19, 200, 14},
        {dspdownload::Browse, ControlKind::PushButton, "参照", 213, 19, 42, 14},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 213, 41, 42, 14},
    };
    return t;
}

DspDownloadParamDialog::DspDownloadParamDialog(std::string& dspFilePath)
    : ui::Dialog(dspDownloadParamDialogTemplate()), dspFilePath_(dspFilePath) {}

void DspDownloadParamDialog::onInitDialog() { setItemText(dspdownload::Path, dspFilePath_); }

void DspDownloadParamDialog::onCommand(int id, ui::Notify code) {
    if (id != dspdownload::Browse || code != ui::Notify::Clicked) return;
    BrowseDirectory keep;
    auto chosen = ui::openFileDialog(this, "*.idm", "*.*");
    if (!chosen) return;
    keep.restore();
    setItemText(dspdownload::Path, *chosen);
}

void DspDownloadParamDialog::storeAndClose() {
    dspFilePath_ = itemText(dspdownload::Path);
    finish(ui::IDOK);
}

void DspDownloadParamDialog::onOk() { storeAndClose(); }
void DspDownloadParamDialog::onClose() { storeAndClose(); }
// Escape is the same close command as the close box here.
void DspDownloadParamDialog::onCancel() { storeAndClose(); }
