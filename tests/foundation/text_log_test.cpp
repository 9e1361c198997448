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
