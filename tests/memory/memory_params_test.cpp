/*
 * Parses small ini texts and loads them into the session's memory parameters, then checks either
 * the stored structs or the error text. Each test goes through load, which merges parsing, the
 * parameter checks and the final check of the file into one verdict and one message. The board is
 * a fake that the base fixture opens first, and no dialog is opened on this path.
 */
#include <gtest/gtest.h>

#include "memory/memory_fixture.h"
#include "platform/ini_file.h"
#include "platform/json.h"

namespace {

class MemoryParamsFile : public FakeBoardSession {
  protected:
    // finish() runs only after loadParams succeeds, so the message of a refused value is not
    // overwritten. Its text, when not empty, turns the result into false.
    bool load(const std::string& text, std::string& error) {
        auto file = platform::IniFile::parse(text, "p.ini", error);
        EXPECT_TRUE(file) << error;
        if (!file) return false;
        bool ok = s().session().memory().loadParams(s(), *file, error);
        if (ok) error = file->finish();
        return ok && error.empty();
    }
};

TEST_F(MemoryParamsFile, SectionsAreStoredAsTheirDialogsWouldStoreThem) {
    std::string error;
    ASSERT_TRUE(
        load("[MainTestDialog]\ndspFilePath = /work/prog.idm\n"
             "[TargetMemoryParams]\nmode = 3\nbankSet = 0xF\nfillByte = 0x1FF\n"
             "[HdDmaParams]\nbankSet = 0x41\ntransferSize = 4096\nfillByte = 0xFE\n"
             "[RegisterAccessParams]\nmode = 1\noffset = 0x108\ndata = 0xDEADBEEF\n",
             error))
        << error;
    EXPECT_EQ(s().session().memory().dspFilePath(), "/work/prog.idm");
    const TargetMemoryParams& t = s().session().memory().targetMemoryParams();
    EXPECT_EQ(t.mode, TargetMemoryCompare);
    EXPECT_EQ(t.bankSet, 0xFu);
    // 0x1FF & 0xFF = 0xFF here, while [HdDmaParams] refuses a fillByte above 0xFF instead of
    // cutting it.
    EXPECT_EQ(t.fillByte, 0xFF) << "the low byte of the write data";
    EXPECT_EQ(t.size, 0x400u) << "keys not given keep their values";
    const HdDmaParams& h = s().session().memory().hdDmaParams();
    EXPECT_EQ(h.bankSet, 0x41u);
    EXPECT_EQ(h.transferSize, 0x1000u);
    EXPECT_EQ(h.fillByte, 0xFE);
    // The text gives no dataSource, so this is the value held before the load.
    EXPECT_EQ(h.dataSource, 1);
    const RegisterAccessParams& r = s().session().memory().registerAccessParams();
    EXPECT_EQ(r.mode, RegisterAccessWrite);
    EXPECT_EQ(r.offset, 0x108u);
    EXPECT_EQ(r.data, 0xDEADBEEFu);
    EXPECT_FALSE(s().session().memory().targetMemoryParamDialog().isOpen());
    EXPECT_TRUE(headless.boxes().boxes().empty()) << "no box reaches the operator's backend";

    platform::Json params = platform::Json::object();
    s().session().memory().reportParams(params);
    const std::string text = platform::jsonText(params, false);
    EXPECT_NE(text.find("\"dspFilePath\": \"/work/prog.idm\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"transferSize\": 4096"), std::string::npos) << text;
}

TEST_F(MemoryParamsFile, RefusalsCarryTheDialogsMessage) {
    struct Case {
        const char* text;
        const char* expected;  // part of the error
    };
    const std::vector<Case> cases = {
        {"[TargetMemoryParams]\nmode = 1\nbankSet = 3\n", "バンクの複数指定はできません。"},
        {"[TargetMemoryParams]\nsize = 0x100004\n", "ライト可能サイズはMAX 1MBです。"},
        {"[TargetMemoryParams]\noffset = 0x1FFFF00\nsize = 0x200\n",
         "フレームメモリライト パラメータエラー"},
        {"[TargetMemoryParams]\nsize = big\n", "p.ini:2: [TargetMemoryParams] size must be"},
        {"[TargetMemoryParams]\nmode = 4\n", "mode must be 1 (Write), 2 (Read) or 3 (Compare)"},
        {"[HdDmaParams]\nfillByte = 0x100\n", "Fillデータの有効値：0x00-0xFF"},
        {"[HdDmaParams]\ndataSource = 0\n", "ファイル指定がありません"},
        {"[RegisterAccessParams]\noffset = 0x120\n", "オフセットが範囲を越えています。"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(load(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST_F(MemoryParamsFile, UnknownKeysAreLeftForTheFileToReport) {
    std::string error;
    EXPECT_FALSE(load("[TargetMemoryParams]\nsise = 0x10\n", error));
    EXPECT_NE(error.find("unknown key \"sise\""), std::string::npos) << error;
}

}  // namespace
