#include "ui/text_log.h"

#include <algorithm>
#include <cstring>

namespace ui {

TextLog::TextLog() {
    index_.push_back(std::make_unique<uint64_t[]>(kIndexBlock));
    index_[0][0] = 0;
}

TextLog::~TextLog() = default;

std::size_t TextLog::lineStart(std::size_t row) const {
    return static_cast<std::size_t>(index_[row / kIndexBlock][row % kIndexBlock]);
}

void TextLog::appendLocked(std::string_view text) {
    const char* data = text.data();
    const std::size_t n = text.size();
    // The bytes, chunk by chunk.
    for (std::size_t done = 0; done < n;) {
        const std::size_t used = size_ % kChunkBytes;
        if (used == 0 && size_ / kChunkBytes == chunks_.size())
            chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
        const std::size_t take = std::min(n - done, kChunkBytes - used);
        std::memcpy(chunks_[size_ / kChunkBytes].get() + used, data + done, take);
        done += take;
        size_ += take;
    }
    // The line starts, and the longest row so far.
    const std::size_t base = size_ - n;
    auto noteRow = [&](std::size_t length) {
        if (length > longestLine_) {
            longestLine_ = length;
            longestRow_ = lines_ - 1;
        }
    };
    // An empty view may have no data at all, and memchr must not see a null pointer.
    for (const char* p = data; n > 0 && (p = static_cast<const char*>(std::memchr(
                                             p, '\n', static_cast<std::size_t>(data + n - p))));
         ++p) {
        const std::size_t at = base + static_cast<std::size_t>(p - data);
        const std::size_t start = lineStart(lines_ - 1);
        noteRow(at - start - (at > start && byteAt(at - 1) == '\r' ? 1 : 0));
        if (lines_ % kIndexBlock == 0) index_.push_back(std::make_unique<uint64_t[]>(kIndexBlock));
        index_[lines_ / kIndexBlock][lines_ % kIndexBlock] = at + 1;
        ++lines_;
    }
    const std::size_t start = lineStart(lines_ - 1);
    noteRow(size_ - start - (size_ > start && byteAt(size_ - 1) == '\r' ? 1 : 0));
}

// Where a row's text ends: before its "\n" or "\r\n", or at the end of the text.
std::size_t TextLog::rowEndLocked(std::size_t row) const {
    if (row + 1 >= lines_) return size_;
    std::size_t end = lineStart(row + 1) - 1;  // the '\n'
    if (end > lineStart(row) && byteAt(end - 1) == '\r') --end;
    return end;
}

void TextLog::append(std::string_view text) {
    std::lock_guard guard(lock_);
    appendLocked(text);
    if (listener_) listener_(Change::Append, text);
}

void TextLog::replace(std::string_view text) {
    std::lock_guard guard(lock_);
    // Chunks are kept for the new text up to what it needs; the rest go back.
    chunks_.resize(std::min(chunks_.size(), (text.size() + kChunkBytes - 1) / kChunkBytes));
    index_.resize(1);
    size_ = 0;
    lines_ = 1;
    longestLine_ = longestRow_ = 0;
    ++generation_;
    startBytes_ = text.size();
    appendLocked(text);
    if (listener_) listener_(Change::Replace, text);
}

void TextLog::copyOut(std::size_t from, std::size_t to, std::string& out) const {
    while (from < to) {
        const std::size_t offset = from % kChunkBytes;
        const std::size_t take = std::min(to - from, kChunkBytes - offset);
        out.append(chunks_[from / kChunkBytes].get() + offset, take);
        from += take;
    }
}

std::string TextLog::text() const {
    std::lock_guard guard(lock_);
    std::string out;
    out.reserve(size_);
    copyOut(0, size_, out);
    return out;
}

std::size_t TextLog::size() const {
    std::lock_guard guard(lock_);
    return size_;
}

bool TextLog::equals(std::string_view text) const {
    std::lock_guard guard(lock_);
    if (text.size() != size_) return false;
    for (std::size_t from = 0; from < size_; from += kChunkBytes) {
        const std::size_t take = std::min(kChunkBytes, size_ - from);
        if (std::memcmp(chunks_[from / kChunkBytes].get(), text.data() + from, take) != 0)
            return false;
    }
    return true;
}

void TextLog::setListener(Listener listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

TextLog::Delta TextLog::since(uint64_t generation, std::size_t length) const {
    std::lock_guard guard(lock_);
    Delta d;
    d.generation = generation_;
    d.length = size_;
    d.reset = generation != generation_ || length > size_;
    const std::size_t from = d.reset ? 0 : length;
    d.text.reserve(size_ - from);
    copyOut(from, size_, d.text);
    return d;
}

TextLog::Snapshot TextLog::snapshot() const {
    std::lock_guard guard(lock_);
    return {generation_, size_, lines_, longestLine_, longestRow_, startBytes_};
}

std::vector<std::string> TextLog::rows(uint64_t generation, std::size_t first,
                                       std::size_t count) const {
    std::vector<std::string> out;
    std::lock_guard guard(lock_);
    if (generation != generation_ || first >= lines_) return out;
    const std::size_t last = std::min(lines_, first + count);
    out.reserve(last - first);
    for (std::size_t row = first; row < last; ++row) {
        std::string& text = out.emplace_back();
        copyOut(lineStart(row), rowEndLocked(row), text);
        // A row still being written may end in the '\r' of its line end.
        if (row + 1 == lines_ && !text.empty() && text.back() == '\r') text.pop_back();
    }
    return out;
}

}  // namespace ui
