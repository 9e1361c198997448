/*
 * Keeps a growing text in fixed-size chunks beside an index of row starts, and moves the oldest of
 * both to scratch files once memory holds more than its bound. An append writes the bytes first,
 * then scans them for line ends, then spills. Readers turn a row into byte offsets through the
 * index and gather the bytes from file and memory alike. Public methods take the lock, which is
 * not recursive; the private helpers rely on their caller holding it. Replacing the text raises
 * the generation, by which readers notice that their offsets and rows are stale.
 */
#include "ui/text_log.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/scratch_file.h"

namespace ui {

// Text and index each get the whole bound: 4 MiB allows 64 chunks of 64 KiB and, separately, 32
// index blocks of 128 KiB. The minimum of two keeps the unit being written to out of the spill.
TextLog::TextLog(std::size_t memoryBytes)
    : memoryChunks_(std::max<std::size_t>(2, memoryBytes / kChunkBytes)),
      memoryBlocks_(std::max<std::size_t>(2, memoryBytes / (kIndexBlock * sizeof(uint64_t)))) {
    index_.push_back(std::make_unique<uint64_t[]>(kIndexBlock));
    index_[0][0] = 0;
}

TextLog::~TextLog() = default;

std::size_t TextLog::lineStart(std::size_t row) const {
    uint64_t start;
    readIndex(row, 1, &start);
    return static_cast<std::size_t>(start);
}

// Splits the request at block borders, since each block lies wholly on file or wholly in memory.
// Ten entries from row 16380 are 4 from block 0, then 6 from block 1.
void TextLog::readIndex(std::size_t first, std::size_t count, uint64_t* out) const {
    while (count > 0) {
        const std::size_t block = first / kIndexBlock, at = first % kIndexBlock;
        const std::size_t take = std::min(count, kIndexBlock - at);
        if (block < spilledBlocks_)
            indexFile_->read(first * sizeof(uint64_t), out, take * sizeof(uint64_t));
        else
            std::memcpy(out, index_[block].get() + at, take * sizeof(uint64_t));
        first += take;
        count -= take;
        out += take;
    }
}

char TextLog::byteAt(std::size_t at) const {
    const std::size_t chunk = at / kChunkBytes;
    if (chunk >= spilledChunks_) return chunks_[chunk][at % kChunkBytes];
    char c = 0;
    textFile_->read(at, &c, 1);
    return c;
}

// Moves the oldest chunks and index blocks beyond the bound to file; never the last of
// either, which the next append writes to.
void TextLog::spillLocked() {
    // Makes the file at the first need only; the size test before it in the loops keeps a short
    // log from creating one.
    auto ready = [](std::unique_ptr<platform::ScratchFile>& file) {
        if (!file) file = std::make_unique<platform::ScratchFile>();
        return file->ok();
    };
    while (chunks_.size() - spilledChunks_ > memoryChunks_ && ready(textFile_)) {
        if (!textFile_->write(spilledChunks_ * kChunkBytes, chunks_[spilledChunks_].get(),
                              kChunkBytes))
            break;  // a full disk: the text stays in memory
        // The slot stays, now null, so chunk numbers still follow from text offsets. It is freed
        // only after the write succeeded; after a failed one the count is unchanged and the next
        // append tries the same chunk again.
        chunks_[spilledChunks_++].reset();
    }
    while (index_.size() - spilledBlocks_ > memoryBlocks_ && ready(indexFile_)) {
        if (!indexFile_->write(spilledBlocks_ * kIndexBlock * sizeof(uint64_t),
                               index_[spilledBlocks_].get(), kIndexBlock * sizeof(uint64_t)))
            break;
        index_[spilledBlocks_++].reset();
    }
}

void TextLog::appendLocked(std::string_view text) {
    const char* data = text.data();
    const std::size_t n = text.size();
    // The bytes, chunk by chunk.
    for (std::size_t done = 0; done < n;) {
        const std::size_t used = size_ % kChunkBytes;
        // The second test matters after a replace, which may have kept chunks to be filled again.
        if (used == 0 && size_ / kChunkBytes == chunks_.size())
            chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
        const std::size_t take = std::min(n - done, kChunkBytes - used);
        std::memcpy(chunks_[size_ / kChunkBytes].get() + used, data + done, take);
        done += take;
        size_ += take;
    }
    // The line starts, and the longest row so far.
    const std::size_t base = size_ - n;
    // Measures the newest row, so it must run before lines_ is raised. A tie keeps the earlier
    // row.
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
        // For "ab\r\n" at offset 0 the '\n' is at 3 and the '\r' at 2, so the length is 2 and the
        // next row starts at 4. The test against start keeps an empty row from looking at the byte
        // before it.
        noteRow(at - start - (at > start && byteAt(at - 1) == '\r' ? 1 : 0));
        if (lines_ % kIndexBlock == 0) index_.push_back(std::make_unique<uint64_t[]>(kIndexBlock));
        index_[lines_ / kIndexBlock][lines_ % kIndexBlock] = at + 1;
        ++lines_;
    }
    // The unfinished last row is measured after every append, so it counts as longest before its
    // '\n' arrives.
    const std::size_t start = lineStart(lines_ - 1);
    noteRow(size_ - start - (size_ > start && byteAt(size_ - 1) == '\r' ? 1 : 0));
    spillLocked();
}

void TextLog::append(std::string_view text) {
    std::lock_guard guard(lock_);
    appendLocked(text);
    // Runs with the lock held: a listener that calls back into this log would lock the mutex
    // twice.
    if (listener_) listener_(Change::Append, text);
}

void TextLog::replace(std::string_view text) {
    std::lock_guard guard(lock_);
    if (spilledChunks_ > 0 || spilledBlocks_ > 0) {
        // The file's part is given back, and memory starts afresh.
        chunks_.clear();
        index_.clear();
        index_.push_back(std::make_unique<uint64_t[]>(kIndexBlock));
        index_[0][0] = 0;
        spilledChunks_ = spilledBlocks_ = 0;
        if (textFile_) textFile_->empty();
        if (indexFile_) indexFile_->empty();
    }
    // Chunks are kept for the new text up to what it needs; the rest go back.
    chunks_.resize(std::min(chunks_.size(), (text.size() + kChunkBytes - 1) / kChunkBytes));
    // Block 0 is in memory here, and its first entry is still 0, which is all that one empty row
    // needs.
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
    // What lies on file comes in one read (the spilled chunks are its first bytes, in order).
    const std::size_t onFile = std::min(to, spilledChunks_ * kChunkBytes);
    // Also keeps textFile_ untouched while nothing is spilled and it may be null. With one chunk
    // on file, bytes 65000 to 66000 are 536 from file and 464 from chunk 1.
    if (from < onFile) {
        const std::size_t at = out.size();
        out.resize(at + (onFile - from));
        textFile_->read(from, out.data() + at, onFile - from);
        from = onFile;
    }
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
    std::string spilled;
    for (std::size_t from = 0; from < size_; from += kChunkBytes) {
        const std::size_t take = std::min(kChunkBytes, size_ - from);
        const char* bytes = chunks_[from / kChunkBytes].get();
        // A null slot means the chunk is on file; one buffer serves all such chunks.
        if (!bytes) {
            spilled.clear();
            copyOut(from, from + take, spilled);
            bytes = spilled.data();
        }
        if (std::memcmp(bytes, text.data() + from, take) != 0) return false;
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
    // A length beyond the text counts as a reset too, so the subtraction below cannot wrap.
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
    // The rows' starts in one read, and the start of the row after them.
    std::vector<uint64_t> starts(last - first + (last < lines_ ? 1 : 0));
    readIndex(first, starts.size(), starts.data());
    for (std::size_t row = first; row < last; ++row) {
        std::string& text = out.emplace_back();
        const std::size_t start = starts[row - first];
        std::size_t end = size_;
        if (row + 1 < lines_) {
            // In "ab\r\ncd" row 1 starts at 4, so row 0 ends at 3, then at 2 without its '\r'.
            // Only one '\r' is dropped.
            end = starts[row + 1 - first] - 1;  // the '\n'
            if (end > start && byteAt(end - 1) == '\r') --end;
        }
        copyOut(start, end, text);
        // A row still being written may end in the '\r' of its line end.
        if (row + 1 == lines_ && !text.empty() && text.back() == '\r') text.pop_back();
    }
    return out;
}

bool TextLog::copyRange(uint64_t generation, std::size_t from, std::size_t to,
                        const std::function<bool(std::string_view)>& sink) const {
    // A piece a few chunks long: few locks, and a small buffer.
    constexpr std::size_t kPiece = 16 * kChunkBytes;
    std::string piece;
    while (true) {
        {
            std::lock_guard guard(lock_);
            if (generation != generation_) return false;
            // The first pass fixes the end: text appended while sink runs is not copied. An empty
            // range gives true without calling sink.
            to = std::min(to, size_);
            if (from >= to) return true;
            piece.clear();
            copyOut(from, std::min(to, from + kPiece), piece);
        }
        from += piece.size();
        // Called without the lock, so a slow sink does not hold up appends.
        if (!sink(piece)) return false;
    }
}

TextLog::Usage TextLog::usage() const {
    std::lock_guard guard(lock_);
    // Counts whole units, not text bytes: a new log already reports one index block, 131072 bytes.
    return {(chunks_.size() - spilledChunks_) * kChunkBytes +
                (index_.size() - spilledBlocks_) * kIndexBlock * sizeof(uint64_t),
            spilledChunks_ * kChunkBytes + spilledBlocks_ * kIndexBlock * sizeof(uint64_t)};
}

}  // namespace ui
