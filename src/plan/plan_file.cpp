/*
 * Converts test plans between INI text and two places in memory: the parameter blocks and a Plan.
 * Loading runs from loadPlan through loadPlanText, which parses the text, to applyFile, which
 * checks the entries and stores them. planText goes the other way, and loadPlanText also uses it
 * to snapshot the blocks before a load, so a refused plan can be undone by applying that snapshot.
 * Writer and reader therefore have to agree: whatever planText writes, applyFile must accept.
 * savePlan only writes text it is handed.
 */
#include "plan/plan_file.h"

#include <fstream>
#include <set>

#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "session/catalogue.h"
#include "session/parameter_blocks.h"

namespace plan {

namespace {

constexpr const char* kPlanSection = "Plan";
constexpr const char* kLimitsSection = "Limits";

std::string trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Fields the report shows that are derived from others, not stored by a dialog.
const std::set<std::string> kDerived = {"LoopStreamParams.totalImages", "LoopStreamParams.endBank",
                                        "DaCheckParams.dac1Value",      "DaCheckParams.dac2Value",
                                        "BlankingParams.foValue",       "BlankingParams.fl0Value"};
// Fields that belong to the session record rather than to their block's section.
const std::set<std::string> kSessionFields = {"streamLdDmaSize", "streamLdDmaOffset", "clkoutWait"};

// "key = value", or "key =" for an empty value (no blank at the line's end).
std::string line(const std::string& key, const std::string& value) {
    return key + (value.empty() ? " =\n" : " = " + value + "\n");
}

// The unsigned test comes first because an unsigned value also counts as an integer, and one above
// the int64_t range would come out wrong there. A floating value loses its fraction (2.9 gives
// "2"). Booleans, nulls and nested values give an empty text, which line() writes as "key =".
std::string valueText(const platform::Json& v) {
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return std::to_string(static_cast<long long>(v.get<double>()));
    if (v.is_string()) return v.get<std::string>();
    return {};
}

// Collects into a local Plan and assigns the caller's only at the end, so plan is untouched on any
// refusal. The blocks have no such protection here: loadParams may have stored values before a
// later check fails, and loadPlanText puts them back.
bool applyFile(ParameterBlocks& s, platform::IniFile& file, Plan& plan, std::string& error) {
    Plan read;
    if (platform::IniEntry* e = file.take(kPlanSection, "tests")) {
        auto tests = parseTestList(e->value, error);
        if (!tests) {
            error = file.fileName() + ":" + std::to_string(e->line) + ": [Plan] tests: " + error;
            return false;
        }
        read.tests = *tests;
    }
    if (platform::IniEntry* e = file.take(kPlanSection, "count")) {
        // Read as 実行回数 reads it: a count the run command would refuse is refused here,
        // where its line is still known.
        if (platform::parseNumericEdit(e->value, 10) == 0) {
            error = file.fileName() + ":" + std::to_string(e->line) +
                    ": [Plan] count: 回数指定が０です。";
            return false;
        }
        // Kept as text, not as the parsed number, so planText writes it back just as it was typed.
        read.count = e->value;
    }
    if (platform::IniEntry* e = file.take(kPlanSection, "policy")) {
        if (e->value == "中止" || e->value == "stop") {
            read.continuePolicy = false;
        } else if (e->value == "継続" || e->value == "continue") {
            read.continuePolicy = true;
        } else {
            error = file.fileName() + ":" + std::to_string(e->line) +
                    ": [Plan] policy must be 中止, 継続, stop or continue";
            return false;
        }
    }
    if (platform::IniEntry* e = file.take(kPlanSection, "limitsDecide")) {
        if (e->value == "yes" || e->value == "no") {
            read.limitsDecide = e->value == "yes";
        } else {
            error = file.fileName() + ":" + std::to_string(e->line) +
                    ": [Plan] limitsDecide must be yes or no";
            return false;
        }
    }
    // The keys here are measurement names, not a fixed list, so the entries are walked instead of
    // taken by key, and each one accepted is marked claimed by hand.
    for (platform::IniEntry* e : file.unclaimed(kLimitsSection)) {
        auto range = parseLimitRange(e->value);
        if (!range) {
            error = file.fileName() + ":" + std::to_string(e->line) + ": [Limits] " +
                    platform::shownName(e->key) +
                    ": limits are LOW..HIGH, ..HIGH, LOW.. or one value, LOW at most HIGH";
            return false;
        }
        e->claimed = true;
        read.limits.push_back({e->key, range->first, range->second});
    }
    if (!s.loadParams(file, error)) return false;
    // Runs after all sections have been read, since it gives the verdict on the file as a whole;
    // an empty text means no complaint.
    error = file.finish();
    if (!error.empty()) return false;
    plan = read;
    return true;
}

}  // namespace

// Each item is compared with the catalogue names before any splitting at commas, because a name
// may contain one. Empty or blank text is a valid empty list, but a trailing comma is an error:
// after "0," the next item is empty and neither a name nor an index. Repeated tests stay, in the
// order given.
std::optional<std::vector<std::string>> parseTestList(const std::string& text, std::string& error) {
    std::vector<std::string> names;
    std::string_view rest(text);
    auto skipBlanks = [&] {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
    };
    skipBlanks();
    if (rest.empty()) return names;
    for (;;) {
        skipBlanks();
        std::string found;
        for (const auto& entry : TestCatalogue) {
            std::string_view name(entry.name);
            if (rest.substr(0, name.size()) == name) found = entry.name;
        }
        if (!found.empty()) {
            rest.remove_prefix(found.size());
        } else {
            std::size_t comma = rest.find(',');
            std::string item = trim(rest.substr(0, comma));
            bool digits =
                !item.empty() && item.find_first_not_of("0123456789") == std::string::npos;
            // The length check must precede stoi, which throws on a number too large for int. Two
            // digits at most also means "07" is index 7 while "007" is refused.
            if (!digits || item.size() > 2 || std::stoi(item) >= kCatalogueSize) {
                error = "unknown test \"" + platform::shownName(item) + "\"";
                return std::nullopt;
            }
            found = TestCatalogue[std::stoi(item)].name;
            // The comma stays in rest, so names and indices both go through the same separator
            // check below.
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma);
        }
        names.push_back(found);
        skipBlanks();
        if (rest.empty()) return names;
        if (rest.front() != ',') {
            error = "',' expected after \"" + found + "\"";
            return std::nullopt;
        }
        rest.remove_prefix(1);
    }
}

// Unset options are written as their defaults, count 1 and policy 中止, so a default Plan still
// gives text that loads.
std::string planText(ParameterBlocks& s, const Plan& plan) {
    std::string tests;
    for (std::size_t i = 0; i < plan.tests.size(); ++i) tests += (i ? ", " : "") + plan.tests[i];
    std::string out = "; ZorvaneTP test plan\n[Plan]\n" + line("tests", tests) +
                      line("count", plan.count.value_or("1")) +
                      line("policy", plan.continuePolicy.value_or(false) ? "継続" : "中止");
    if (plan.limitsDecide) out += line("limitsDecide", "yes");
    if (!plan.limits.empty()) {
        out += "\n[Limits]\n";
        // A missing bound leaves its side of ".." empty, the open form the loader accepts.
        for (const auto& l : plan.limits)
            out += line(l.name, (l.low ? measurementValueText(*l.low) : "") + ".." +
                                    (l.high ? measurementValueText(*l.high) : ""));
    }

    // The blocks as the report shows them, which names every stored field.
    platform::Json blocks = platform::Json::object();
    s.reportParams(blocks);
    // Gathered apart from the blocks' sections because session fields turn up inside various
    // blocks, yet must all land under this one heading.
    std::string session = "\n[MainTestDialog]\n";
    std::string sections;
    for (const auto& [name, block] : blocks.items()) {
        if (!block.is_object()) {
            session += line(name, valueText(block));
            continue;
        }
        sections += "\n[" + name + "]\n";
        for (const auto& [key, v] : block.items()) {
            // Derived fields are matched with their block's name, session fields by key alone,
            // whichever block reports them.
            if (kDerived.count(name + "." + key)) continue;
            if (kSessionFields.count(key))
                session += line(key, valueText(v));
            else
                sections += line(key, valueText(v));
        }
    }
    return out + session + sections;
}

bool loadPlanText(ParameterBlocks& s, const std::string& text, const std::string& name, Plan& plan,
                  std::string& error) {
    // The reader refuses text that is not UTF-8, naming its first faulty line: every value
    // ends up in run records and exports.
    auto file = platform::IniFile::parse(text, name, error);
    if (!file) return false;
    // Nothing half-loaded: a refusal puts every block back as it was.
    Plan unchanged;
    // Must be taken before applyFile changes anything.
    std::string before = planText(s, unchanged);
    if (applyFile(s, *file, plan, error)) return true;
    std::string restoreError;
    auto previous = platform::IniFile::parse(before, name, restoreError);
    Plan discard;
    // Restores through the same path as a load, with its own Plan and error text, so the caller's
    // plan stays as it was and error still tells why the load was refused.
    if (previous) applyFile(s, *previous, discard, restoreError);
    return false;
}

bool loadPlan(ParameterBlocks& s, const std::string& path, Plan& plan, std::string& error) {
    // Through the platform's reader: "-" is standard input, a folder is no plan.
    auto text = platform::readWholeFile(path);
    if (!text) {
        error = path + ":0: " + platform::cannotBeRead(errno);
        return false;
    }
    return loadPlanText(s, *text, path, plan, error);
}

bool savePlan(const std::string& path, const std::string& text, std::string& error) {
    // Binary mode keeps "\n" as it is on Windows, so the same plan gives the same bytes on each
    // platform.
    std::ofstream out(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check because buffered text may reach the disk only now; a failed open or
    // write also leaves the stream in error, so one test covers all three.
    out.close();
    if (!out) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace plan
