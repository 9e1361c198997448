// The text store behind log panes and dumps: rows as a view reads them, and the exact bytes
// that --log and the report write, whatever the chunk edges did to the text.
#include "ui/text_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = ui::TextLog::kChunkBytes;

struct StoreCase {
    const char* name;
    std::vector<std::string> appends;
    std::vector<std::string> rows;
    std::size_t longest;
};

std::vector<StoreCase> storeCases() {
    const std::string longRow(kChunk + 100, 'x');
    const std::string upToEdge(kChunk - 1, 'a');  // "\r" last of a chunk, "\n" first of the next
    return {
        {"empty", {}, {""}, 0},
        {"one line without an end", {"abc"}, {"abc"}, 3},
        {"one line with its end", {"abc\r\n"}, {"abc", ""}, 3},
        {"a line longer than a chunk", {longRow + "\r\nend"}, {longRow, "end"}, longRow.size()},
        {"CRLF split across chunks",
         {upToEdge + "\r\nb\r\n"},
         {upToEdge, "b", ""},
         upToEdge.size()},
        {"CRLF split across appends", {"ab\r", "\ncd"}, {"ab", "cd"}, 2},
        {"bare LF and empty lines", {"a\n\n\r\nb"}, {"a", "", "", "b"}, 1},
        {"UTF-8 kept whole", {"ログ１\r\n", "二行目"}, {"ログ１", "二行目"}, 9},
    };
}

}  // namespace

TEST(TextLog, RowsOfEachKindOfText) {
    for (const auto& c : storeCases()) {
        SCOPED_TRACE(c.name);
        ui::TextLog log;
        std::string all;
        for (const auto& a : c.appends) {
            log.append(a);
            all += a;
        }
        const auto snap = log.snapshot();
        EXPECT_EQ(snap.lines, c.rows.size());
        EXPECT_EQ(log.rows(snap.generation, 0, 1000), c.rows);
        EXPECT_EQ(snap.longestLine, c.longest);
        EXPECT_EQ(log.text(), all);
        EXPECT_TRUE(log.equals(all));
        // Any window onto the rows gives the same rows.
        if (c.rows.size() > 1) {
            EXPECT_EQ(log.rows(snap.generation, 1, 1), std::vector<std::string>{c.rows[1]});
        }
    }
}

// Appends and replacements that land on and across chunk edges keep every byte, and a
// reader catching up by deltas rebuilds the same text.
TEST(TextLog, ExactBytesAcrossChunkEdgesAndReplacements) {
    ui::TextLog log;
    std::string model, reader;
    uint64_t generation = ~uint64_t{0};
    std::size_t length = 0;
    auto catchUp = [&] {
        auto d = log.since(generation, length);
        if (d.reset) reader.clear();
        reader += d.text;
        generation = d.generation;
        length = d.length;
    };
    const std::size_t sizes[] = {1, kChunk - 2, 1, 1, 2 * kChunk + 3, 0, 17, kChunk};
    int n = 0;
    for (std::size_t size : sizes) {
        std::string piece;
        for (std::size_t i = 0; i < size; ++i)
            piece += (i % 61 == 60)   ? '\n'
                     : (i % 61 == 59) ? '\r'
                                      : static_cast<char>('a' + n % 26);
        log.append(piece);
        model += piece;
        ++n;
        catchUp();
        ASSERT_EQ(log.text(), model) << "after append " << n;
        ASSERT_EQ(reader, model);
    }
    for (std::size_t size : {kChunk, std::size_t{0}, kChunk + 1, std::size_t{5}}) {
        model.assign(size, 'r');
        log.replace(model);
        catchUp();
        ASSERT_EQ(log.text(), model) << "after a replacement of " << size << " bytes";
        ASSERT_EQ(reader, model);
        log.append("\r\n追記");
        model += "\r\n追記";
        catchUp();
        ASSERT_EQ(log.text(), model);
        ASSERT_EQ(reader, model);
    }
}

TEST(TextLog, RowsOfAnOldGenerationAreNotMixedIntoTheNew) {
    ui::TextLog log;
    log.append("old 1\r\nold 2\r\n");
    const uint64_t old = log.snapshot().generation;
    log.replace("new\r\n");
    EXPECT_TRUE(log.rows(old, 0, 10).empty());
    EXPECT_EQ(log.rows(log.snapshot().generation, 0, 10), (std::vector<std::string>{"new", ""}));
}

// A store with the smallest memory bound keeps two chunks and two index blocks in memory and
// the rest on file: every row, every byte and every range reads back as it was appended,
// across the spill (rows and CRLFs that straddle a spilled chunk's edge included), memory
// stays at the bound, and a replacement gives the file back.
TEST(TextLog, TextBeyondTheMemoryBoundReadsBackFromFile) {
    ui::TextLog log(0);
    std::string model;
    std::vector<std::string> rows;
    std::string open;  // the row being written
    auto add = [&](const std::string& piece) {
        log.append(piece);
        model += piece;
        for (char c : piece) {
            if (c != '\n') {
                open += c;
                continue;
            }
            if (!open.empty() && open.back() == '\r') open.pop_back();
            rows.push_back(open);
            open.clear();
        }
    };
    // Short rows of varying length (three index blocks and more), a row longer than a chunk,
    // and a CRLF split by a chunk edge.
    for (int i = 0; i < 70000; ++i)
        add("● 行 " + std::to_string(i) + std::string(i % 7, '.') + "\r\n");
    add(std::string(kChunk + 5, 'L') + "\r\n");
    add(std::string(kChunk - model.size() % kChunk - 1, 'e') + "\r");
    add("\nlast");
    rows.push_back(open);
    const auto usage = log.usage();
    EXPECT_LE(usage.memoryBytes, 4 * kChunk + 4 * 16 * 1024 * sizeof(uint64_t));
    EXPECT_GT(usage.fileBytes, model.size() / 2);

    const auto snap = log.snapshot();
    ASSERT_EQ(snap.lines, rows.size());
    EXPECT_EQ(snap.longestLine, kChunk + 5);
    EXPECT_EQ(log.rows(snap.generation, 0, rows.size()), rows);
    for (std::size_t first :
         {std::size_t{0}, std::size_t{16383}, std::size_t{32760}, rows.size() - 3}) {
        auto window = log.rows(snap.generation, first, 8);
        ASSERT_EQ(window, std::vector<std::string>(rows.begin() + first,
                                                   rows.begin() + std::min(rows.size(), first + 8)))
            << "rows from " << first;
    }
    EXPECT_EQ(log.text(), model);
    EXPECT_TRUE(log.equals(model));
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, model.size()},
                            {kChunk - 3, 3 * kChunk + 7},
                            {model.size() - 10, model.size() + 99}}) {
        std::string copied;
        EXPECT_TRUE(log.copyRange(snap.generation, from, to, [&](std::string_view piece) {
            copied += piece;
            return true;
        }));
        EXPECT_EQ(copied, model.substr(from, to - from)) << "range from " << from;
    }
    log.append("!");
    EXPECT_FALSE(log.copyRange(snap.generation + 1, 0, 1, [](std::string_view) { return true; }));

    log.replace("new\r\n");
    EXPECT_EQ(log.usage().fileBytes, 0u);
    EXPECT_EQ(log.text(), "new\r\n");
    EXPECT_EQ(log.rows(log.snapshot().generation, 0, 5), (std::vector<std::string>{"new", ""}));
}
