#include "ui/text_log.h"

namespace ui {

void TextLog::append(std::string_view text) {
    std::lock_guard guard(lock_);
    text_.append(text);
    if (listener_) listener_(Change::Append, text);
}

void TextLog::replace(std::string_view text) {
    std::lock_guard guard(lock_);
    text_.assign(text);
    ++generation_;
    if (listener_) listener_(Change::Replace, text);
}

std::string TextLog::text() const {
    std::lock_guard guard(lock_);
    return text_;
}

void TextLog::setListener(Listener listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

TextLog::Delta TextLog::since(uint64_t generation, std::size_t length) const {
    std::lock_guard guard(lock_);
    Delta d;
    d.generation = generation_;
    d.length = text_.size();
    if (generation != generation_ || length > text_.size()) {
        d.reset = true;
        d.text = text_;
    } else {
        d.text = text_.substr(length);
    }
    return d;
}

}  // namespace ui
