// The command line as GNU programs read theirs, and the options each mode refuses rather
// than ignores.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/parameter_settings.h"
#include "platform/ini_file.h"

namespace {

// The error is compared whole with the parser's message, so a change of wording there needs the
// same change in the table.
struct Refusal {
    std::vector<std::string> args;
    std::string error;
};

TEST(CommandLine, ValuesFollowTheOptionOrAnEqualsSign) {
    // Three spellings of one command line must give the same result: value as the next argument,
    // value after an equals sign, and the test named before the options. The space in "SN 1" shows
    // that a value is not split again.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--headless", "--count", "3", "--serial", "SN 1", "リセット"},
             {"--headless", "--count=3", "--serial=SN 1", "リセット"},
             {"リセット", "--headless", "--serial=SN 1", "--count", "3"}}) {
        std::string error;
        auto cl = parseCommandLine(args, error);
        ASSERT_TRUE(cl) << error;
        EXPECT_TRUE(cl->headless);
        EXPECT_EQ(cl->countText, "3");
        EXPECT_TRUE(cl->countGiven);
        EXPECT_EQ(cl->serial, "SN 1");
        EXPECT_EQ(cl->tests, std::vector<std::string>{"リセット"});
    }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    std::string error;
    // A lone "-" is accepted as the value of -o. After "--" even "--odd name.jsonl" is an operand,
    // and the "--" itself is not kept among them.
    auto cl =
        parseCommandLine({"--export", "csv", "-o", "-", "--", "--odd name.jsonl", "-"}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->outputFile, "-");
    EXPECT_EQ(cl->tests, (std::vector<std::string>{"--odd name.jsonl", "-"}));
}

TEST(CommandLine, SettingsAndMetadataKeepTheirOrderAndPosition) {
    std::string error;
    auto cl = parseCommandLine(
        {"--headless", "--set", "HdDmaParams.bankSet=0x10", "--meta", "lot=L-7",
         "--set=TargetMemoryParams.size=", "--meta=fixture=F2", "--meta", "note=a=b"},
        error);
    ASSERT_TRUE(cl) << error;
    ASSERT_EQ(cl->settings.size(), 2u);
    EXPECT_EQ(cl->settings[0].section, "HdDmaParams");
    EXPECT_EQ(cl->settings[0].key, "bankSet");
    EXPECT_EQ(cl->settings[0].value, "0x10");
    // Positions count from 1 over all arguments: --headless is 1, --set is 2 and its text is 3.
    // The setting joined by an equals sign is argument 6 itself, as one argument holds both option
    // and text.
    EXPECT_EQ(cl->settings[0].position, 3);  // the argument that holds it
    EXPECT_EQ(cl->settings[1].key, "size");
    // Nothing after the equals sign is a valid, empty value, whereas an empty key is refused.
    EXPECT_EQ(cl->settings[1].value, "");
    EXPECT_EQ(cl->settings[1].position, 6);
    ASSERT_EQ(cl->metadata.size(), 3u);
    EXPECT_EQ(cl->metadata[0].key, "lot");
    EXPECT_EQ(cl->metadata[0].value, "L-7");
    EXPECT_EQ(cl->metadata[1].key, "fixture");
    // Only the first equals sign separates key from value: "note=a=b" gives the key note and the
    // value "a=b".
    EXPECT_EQ(cl->metadata[2].value, "a=b");
}

TEST(CommandLine, CommandsTakeTheirOwnOptions) {
    std::string error;
    auto history =
        parseCommandLine({"--history", "--json", "--serial", "S1", "--results", "r"}, error);
    ASSERT_TRUE(history) << error;
    EXPECT_TRUE(history->json);
    // With --history, --serial lands in historySerial, a different field from the serial that a
    // headless run fills.
    EXPECT_EQ(history->historySerial, "S1");
    auto window = parseCommandLine({"--sim-default"}, error);
    ASSERT_TRUE(window) << error;
    EXPECT_FALSE(window->headless);
    // --help is answered whatever else is given.
    auto help = parseCommandLine({"--history", "--plan", "p", "--help"}, error);
    // Without --help this line would be refused, since --plan does not go with --history; help
    // must therefore be decided before that check.
    ASSERT_TRUE(help) << error;
    EXPECT_TRUE(help->help);
}

TEST(CommandLine, RefusalsNameTheArgument) {
    // Length cases sit one past their limit: 129 characters against 128, and 4097 bytes against 4
    // KB. The three invalid UTF-8 cases differ in kind: Shift-JIS bytes, an encoded surrogate (ED
    // A0 80) and an overlong form of "/" (C0 AF).
    const std::vector<Refusal> refusals = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--headless", "--bogus=1", "リセット"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--list=1"}, "option '--list' takes no value"},
        {{"--headless", "--count"}, "--count needs a value"},
        {{"--export", "csv", "r", "-o"}, "-o needs a value"},
        {{"--headless", "--board=2"}, "--board takes 0 or 1"},
        {{"--headless", "--timeout", "0"}, "--timeout takes a number of seconds above 0"},
        {{"--headless", "--set", "bankSet=1"}, "--set takes Section.key=value"},
        {{"--headless", "--set", "HdDmaParams.=1"},
         "--set takes Section.key=value, the section and the key of letters, digits and '_' "
         "(\"HdDmaParams.\" is not)"},
        {{"--headless", "--set", "Hd]DmaParams.bankSet=1"},
         "--set takes Section.key=value, the section and the key of letters, digits and '_' "
         "(\"Hd]DmaParams.bankSet\" is not)"},
        {{"--headless", "--set", "HdDmaParams.bankSet=1\n[Other]"},
         "the value of --set HdDmaParams.bankSet holds the control character \\x0a: a value is "
         "one line of text without control characters"},
        {{"--headless", "--meta", "=x"},
         "--meta takes KEY=VALUE, KEY of letters, digits, '_', '-' and '.'"},
        {{"--headless", "--meta", "lot no=1"},
         "--meta takes KEY=VALUE, KEY of letters, digits, '_', '-' and '.'"},
        {{"--headless", "--meta", "lot=1", "--meta", "lot=2"}, "--meta lot given twice"},
        {{"--headless", "--meta", "note=a\nb"},
         "--meta note: the value must be one line without control characters"},
        {{"--headless", "--serial", std::string(129, 'S')},
         "--serial is longer than 128 characters"},
        {{"--headless", "--operator",
          std::string(43, 'x') +
              [] {
                  std::string s;
                  // Each pass adds two characters of three bytes each, so with the 43 x's before
                  // them the value has 43 + 86 = 129 characters, one over the limit.
                  for (int i = 0; i < 43; ++i) s += "山田";
                  return s;
              }()},
         "--operator is longer than 128 characters"},
        {{"--headless", "--station", "ST\t1"},
         "--station must be one line without control characters"},
        {{"--headless", "--serial", "SN\x1b[2J"},
         "--serial must be one line without control characters"},
        {{"--headless", "--meta", "note=" + std::string(4097, 'n')},
         "--meta note: the value is longer than 4 KB"},
        {{"--headless", "--serial", "SJIS\x82\xa0"}, "the value of --serial is not valid UTF-8"},
        {{"--headless", "--operator=\xed\xa0\x80"}, "the value of --operator is not valid UTF-8"},
        {{"--headless", "--meta", "lot=\xc0\xaf"}, "the value of --meta is not valid UTF-8"},
        {{"--export", "xml", "r"}, "--export takes junit, csv, html or measurements-csv"},
        {{"--export", "csv"}, "--export needs at least one RECORD"},
        {{"--history", "--export", "csv", "r"},
         "--history and --export are two commands: give one"},
        {{"--headless", "--list"}, "--headless and --list are two commands: give one"},
        {{"--library", "x.dll", "--sim-default"},
         "--library and --sim/--sim-default choose different boards"},
        {{"リセット"}, "tests are given only with --headless"},
        {{"--list", "0"}, "no TEST goes with --list"},
    };
    for (const auto& r : refusals) {
        // A fresh string for each case keeps one refusal's message from satisfying the next.
        std::string error;
        EXPECT_FALSE(parseCommandLine(r.args, error)) << r.args[0];
        EXPECT_EQ(error, r.error) << r.args[0];
    }
}

// The window takes the run's list, count, policy, results folder, identity and metadata; what
// it has no place for it refuses rather than ignores.
TEST(CommandLine, TheWindowRefusesWhatOnlyARunUses) {
    std::string error;
    auto window = parseCommandLine(
        {"--plan", "p.plan", "--count=3", "--continue", "--results", "r", "--serial", "S",
         "--operator", "O", "--station", "T", "--meta", "lot=L-7", "--meta=fixture=F2"},
        error);
    ASSERT_TRUE(window) << error;
    EXPECT_FALSE(window->headless);
    ASSERT_EQ(window->metadata.size(), 2u);
    EXPECT_EQ(window->metadata[1].key + "=" + window->metadata[1].value, "fixture=F2");
    EXPECT_FALSE(parseCommandLine({"--meta", "lot=1", "--meta", "lot=2"}, error));
    EXPECT_EQ(error, "--meta lot given twice");
    // Each literal becomes a std::string so that the option's name can be cut from it below.
    for (const std::string option :
         {"--params=p", "--set=S.k=1", "--log=l", "--report=r", "--timeout=1", "--save-read=f",
          "--save-ad=d", "--ntsc-frames=2", "--no-record", "--diagnose"}) {
        EXPECT_FALSE(parseCommandLine({option}, error)) << option;
        // The message names the option without its value: "--params=p" is reported as "--params".
        // For "--no-record", find returns npos and substr keeps the whole text.
        EXPECT_EQ(error, option.substr(0, option.find('=')) + " only with --headless");
    }
    EXPECT_FALSE(parseCommandLine(std::vector<std::string>{"-o", "x"}, error));
    EXPECT_EQ(error, "-o only with --export or --fleet-report");
    EXPECT_FALSE(parseCommandLine({"--json"}, error));
    EXPECT_EQ(error, "--json only with --list or --history or --fleet-check");
    EXPECT_FALSE(parseCommandLine({"--history", "--plan", "p"}, error));
    EXPECT_EQ(error, "--plan does not go with --history");
}

TEST(CommandLine, HelpStartsWithUsageAndListsEveryExitStatus) {
    std::string help = kHelp;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(help.rfind("Usage: zorvanetp", 0), 0u);
    // The line break before and the two spaces after tie each number to the status column, so "1"
    // cannot be found inside "130" or elsewhere in the text.
    for (const char* status : {"\n   0  ", "\n   1  ", "\n   2  ", "\n   3  ", "\n  64  ",
                               "\n  69  ", "\n  74  ", "\n 130  ", "\n 143  "})
        EXPECT_NE(help.find(status), std::string::npos) << status;
}

}  // namespace

namespace {

// A loader that knows [S] k and refuses the value "bad", as a parameter dialog would.
bool loadS(platform::IniFile& file, std::string& error, std::vector<std::string>& applied) {
    platform::IniEntry* e = file.take("S", "k");
    if (!e) return true;
    if (e->value == "bad") {
        // The message has the form name:line: text. For settings from the command line the test
        // below expects "--set" as the name and the argument's position as the line.
        error = file.fileName() + ":" + std::to_string(e->line) + ": [S] k refused";
        return false;
    }
    applied.push_back(e->value);
    return true;
}

TEST(ParameterSettings, OneSectionTogetherTheLastValueWinsAndRefusalsNameThePosition) {
    std::vector<std::string> applied;
    // The lambda binds the list of applied values, leaving the two parameters that
    // applyParameterSettings passes.
    auto load = [&](platform::IniFile& file, std::string& error) {
        return loadS(file, error, applied);
    };
    std::string error;
    auto cl = parseCommandLine(
        {"--headless", "--set", "S.k=1", "--set=s.K= 2 ", "--set", "S.k=bad", "--set", "S.other=3"},
        error);
    ASSERT_TRUE(cl) << error;
    std::vector<ParameterSetting> twice(cl->settings.begin(), cl->settings.begin() + 2);
    EXPECT_TRUE(applyParameterSettings(twice, load, error)) << error;
    // "S.k=1" and "s.K= 2 " are one key, as case is ignored, and the spaces around the value are
    // dropped. The loader sees only the last value, so the list holds a single "2" and no "1".
    EXPECT_EQ(applied, std::vector<std::string>{"2"});

    // With all four settings the last k is "bad", held by argument 6. S.other would be refused
    // too, but the loader's error is the one reported.
    EXPECT_FALSE(applyParameterSettings(cl->settings, load, error));
    EXPECT_EQ(error, "--set:6: [S] k refused");

    // Passed alone, the setting still reports position 8, its place on the command line and not
    // its index in this list.
    std::vector<ParameterSetting> unknown = {cl->settings[3]};
    EXPECT_FALSE(applyParameterSettings(unknown, load, error));
    EXPECT_EQ(error.rfind("--set:8: ", 0), 0u) << error;
    EXPECT_NE(error.find("other"), std::string::npos) << error;
}

}  // namespace
