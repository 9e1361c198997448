#pragma once
// The text of a log pane or of a read-only multi-line edit, kept apart from its widget. The
// text lives in fixed-size chunks with an index of line starts, so an append copies only its
// own bytes (never the backlog) under a short lock, and a view reads just the rows it shows.
// Appends from any thread update the text before they return, in order, so a caller reads
// what a synchronous append would give. The bytes are kept exactly ("\r\n" included); a line
// ends after its '\n'. Memory stays bounded however long the text grows (a compare that logs
// every differing byte of a bank): beyond the bound the oldest chunks and index blocks move
// to an unlinked temporary file and are read back from there when a view or a copy needs
// them. Where no temporary file can be made or written, the text stays in memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ScratchFile;
}

namespace ui {

class TextLog {
  public:
    enum class Change { Append, Replace };
    using Listener = std::function<void(Change, std::string_view)>;

    // memoryBytes: about how much of the text and of its index stays in memory (each at
    // least two of its units); the rest is kept on file.
    explicit TextLog(std::size_t memoryBytes = kMemoryBytes);
    ~TextLog();
    TextLog(const TextLog&) = delete;
    TextLog& operator=(const TextLog&) = delete;

    void append(std::string_view text);
    void replace(std::string_view text);
    void clear() { replace({}); }
    // The whole text, byte for byte (a long log is better read with copyRange).
    std::string text() const;
    std::size_t size() const;
    // Whether the text is exactly these bytes (without copying it out).
    bool equals(std::string_view text) const;

    // Called inside the log's lock with each change, in order (headless output uses it).
    void setListener(Listener listener);

    // The text a reader that last saw (generation, length) has not seen yet.
    struct Delta {
        bool reset = false;  // the whole text was replaced: `text` is all of it
        std::string text;    // text added since (or the whole text after a reset)
        uint64_t generation = 0;
        std::size_t length = 0;
    };
    Delta since(uint64_t generation, std::size_t length) const;

    // What a view knows of the text at one moment: the generation counts replacements, so a
    // view that sees a new one starts again from the top.
    struct Snapshot {
        uint64_t generation = 0;
        std::size_t bytes = 0;
        std::size_t lines = 0;        // rows a view shows: the last may be empty or unfinished
        std::size_t longestLine = 0;  // bytes of the longest row, its line end left out
        std::size_t longestRow = 0;   // which row that is
        // Bytes this generation began with: 0 for a log emptied and grown again, the text's
        // size for a text put in place whole.
        std::size_t startBytes = 0;
    };
    Snapshot snapshot() const;

    // Rows first .. first+count-1 of the given generation, without their line ends; fewer
    // (or none) where the text has fewer, or was replaced meanwhile.
    std::vector<std::string> rows(uint64_t generation, std::size_t first, std::size_t count) const;

    // Bytes from .. to (clamped to the text) of the given generation, handed to sink a piece
    // at a time. The lock is held for one piece only, so appends go on meanwhile. False when
    // the text was replaced meanwhile (or is of another generation) or sink returned false.
    bool copyRange(uint64_t generation, std::size_t from, std::size_t to,
                   const std::function<bool(std::string_view)>& sink) const;

    // What the store holds in memory and on file now (bytes of chunks and index blocks).
    struct Usage {
        std::size_t memoryBytes = 0;
        std::size_t fileBytes = 0;
    };
    Usage usage() const;

    // Bytes per chunk of the store (the unit of allocation).
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static constexpr std::size_t kMemoryBytes = 4u << 20;

  private:
    void appendLocked(std::string_view text);
    void spillLocked();
    void copyOut(std::size_t from, std::size_t to, std::string& out) const;
    std::size_t lineStart(std::size_t row) const;
    char byteAt(std::size_t at) const;
    void readIndex(std::size_t first, std::size_t count, uint64_t* out) const;

    // Line starts in blocks, so the index never moves either.
    static constexpr std::size_t kIndexBlock = 16 * 1024;

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<uint64_t[]>> index_;
    // The first spilledChunks_ chunks and spilledBlocks_ index blocks are on file (their
    // pointers null); at most memoryChunks_ and memoryBlocks_ stay in memory.
    std::size_t spilledChunks_ = 0, spilledBlocks_ = 0;
    std::size_t memoryChunks_, memoryBlocks_;
    std::unique_ptr<platform::ScratchFile> textFile_, indexFile_;
    std::size_t size_ = 0;
    std::size_t lines_ = 1;  // the index always holds row 0 at offset 0
    std::size_t longestLine_ = 0;
    std::size_t longestRow_ = 0;
    uint64_t generation_ = 0;
    std::size_t startBytes_ = 0;
    Listener listener_;
};

}  // namespace ui
