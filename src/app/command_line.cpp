#include "app/command_line.h"

#include "platform/ini_file.h"

const char* const kUsage =
    "usage: zorvanetp [--sim FILE]\n"
    "       zorvanetp --headless [--board ID] [--count TEXT] [--continue] [--params FILE] [--sim FILE]\n"
    "                 [--log FILE] [--report FILE] [--save-read FILE] [--save-ad DIR] [--ntsc-frames N]\n"
    "                 TEST...\n"
    "       zorvanetp --list\n";

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless")
            cl.headless = true;
        else if (a == "--list")
            cl.list = true;
        else if (a == "--demo")
            cl.demo = true;
        else if (a == "--continue")
            cl.continuePolicy = true;
        else if (a == "--board") {
            if (!value(v)) return std::nullopt;
            auto id = platform::parseStrictUint(v);
            if (!id || *id > 1) {
                error = "--board takes 0 or 1";
                return std::nullopt;
            }
            cl.boardId = static_cast<int>(*id);
        } else if (a == "--count") {
            if (!value(cl.countText)) return std::nullopt;
        } else if (a == "--params") {
            if (!value(cl.paramsFile)) return std::nullopt;
        } else if (a == "--sim") {
            if (!value(cl.simFile)) return std::nullopt;
        } else if (a == "--log") {
            if (!value(cl.logFile)) return std::nullopt;
        } else if (a == "--report") {
            if (!value(cl.reportFile)) return std::nullopt;
        } else if (a == "--save-read") {
            if (!value(cl.saveReadFile)) return std::nullopt;
        } else if (a == "--save-ad") {
            if (!value(cl.saveAdDir)) return std::nullopt;
        } else if (a == "--ntsc-frames") {
            if (!value(v)) return std::nullopt;
            auto n = platform::parseStrictUint(v);
            if (!n || *n == 0) {
                // Headless, nobody else would ever close the NTSC window.
                error = "--ntsc-frames takes a number from 1";
                return std::nullopt;
            }
            cl.ntscFrames = *n;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            cl.tests.push_back(a);
        }
    }
    if (!cl.headless && !cl.list && !cl.tests.empty()) {
        error = "tests are given only with --headless";
        return std::nullopt;
    }
    return cl;
}
