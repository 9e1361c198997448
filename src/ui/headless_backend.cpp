#include "ui/headless_backend.h"

#include <map>

#include "ui/dialog.h"

namespace ui {

namespace {
HeadlessBackend& defaultBackend() {
    static HeadlessBackend instance;
    return instance;
}
Backend* current = nullptr;
}  // namespace

Backend& backend() { return current ? *current : defaultBackend(); }
void setBackend(Backend* b) { current = b; }

int messageBox(Dialog* owner, const std::string& text, const std::string& caption, unsigned flags) {
    return backend().messageBox(owner, text, caption, flags);
}
std::optional<std::string> openFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter) {
    return backend().fileDialog(owner, FileDialogKind::Open, proposed, filter);
}
std::optional<std::string> saveFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter, bool askBeforeReplacing) {
    return backend().fileDialog(
        owner, askBeforeReplacing ? FileDialogKind::Save : FileDialogKind::SaveReplacing, proposed,
        filter);
}

int HeadlessBackend::runModal(Dialog& dialog) {
    {
        std::lock_guard guard(lock_);
        endCodes_.erase(&dialog);
    }
    if (modalDriver) modalDriver(dialog);
    std::lock_guard guard(lock_);
    auto it = endCodes_.find(&dialog);
    int code = it == endCodes_.end() ? IDCANCEL : it->second;
    endCodes_.erase(&dialog);
    return code;
}

void HeadlessBackend::endModal(Dialog& dialog, int code) {
    std::lock_guard guard(lock_);
    endCodes_[&dialog] = code;
}

void HeadlessBackend::repaintNow(Dialog& dialog) { dialog.onPaint(); }

QSize HeadlessBackend::pixelSize(const Dialog&, int widthDu, int heightDu) {
    // The base units of a 9-point gothic face at 96 dpi.
    constexpr int cx = 6, cy = 12;
    return {widthDu * cx / 4, heightDu * cy / 8};
}

int HeadlessBackend::messageBox(Dialog*, const std::string& text, const std::string& caption,
                                unsigned flags) {
    Box box{text, caption, flags};
    int answer;
    {
        std::lock_guard guard(lock_);
        boxes_.push_back(box);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        } else {
            answer = (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
        }
    }
    if (onBox) onBox(box);
    return answer;
}

std::optional<std::string> HeadlessBackend::fileDialog(Dialog*, FileDialogKind kind,
                                                       const std::string& proposed,
                                                       const std::string& filter) {
    std::lock_guard guard(lock_);
    fileBoxes_.push_back({kind, proposed, filter});
    if (files_.empty()) return std::nullopt;
    auto answer = files_.front();
    files_.pop_front();
    return answer;
}

void HeadlessBackend::queueAnswer(int answer) {
    std::lock_guard guard(lock_);
    answers_.push_back(answer);
}

void HeadlessBackend::queueFile(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    files_.push_back(std::move(path));
}

std::vector<HeadlessBackend::Box> HeadlessBackend::boxes() const {
    std::lock_guard guard(lock_);
    return boxes_;
}

std::vector<HeadlessBackend::FileBox> HeadlessBackend::fileBoxes() const {
    std::lock_guard guard(lock_);
    return fileBoxes_;
}

void HeadlessBackend::clearRecords() {
    std::lock_guard guard(lock_);
    boxes_.clear();
    fileBoxes_.clear();
    answers_.clear();
    files_.clear();
}

}  // namespace ui
