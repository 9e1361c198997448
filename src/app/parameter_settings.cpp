#include "app/parameter_settings.h"

#include <map>

#include "platform/ini_file.h"

namespace {

constexpr const char* kOrigin = "--set";

// The settings as one parameter file: a section for each, in the order the command line
// first names it, and the last value of a key given twice (as a later --set overrides an
// earlier one). lineOrigin tells the argument's position of each line of the text.
std::string asParameterFile(const std::vector<ParameterSetting>& settings,
                            std::map<int, int>& lineOrigin) {
    std::vector<std::vector<const ParameterSetting*>> sections;
    for (const auto& s : settings) {
        std::vector<const ParameterSetting*>* section = nullptr;
        for (auto& candidate : sections)
            if (platform::equalsIgnoreCase(candidate.front()->section, s.section))
                section = &candidate;
        if (!section) section = &sections.emplace_back();
        bool replaced = false;
        for (auto& entry : *section)
            if (platform::equalsIgnoreCase(entry->key, s.key)) {
                entry = &s;
                replaced = true;
            }
        if (!replaced) section->push_back(&s);
    }
    std::string text;
    int line = 0;
    for (const auto& section : sections) {
        int first = section.front()->position;
        for (const ParameterSetting* s : section) first = std::min(first, s->position);
        text += "[" + section.front()->section + "]\n";
        lineOrigin[++line] = first;
        for (const ParameterSetting* s : section) {
            text += s->key + " = " + s->value + "\n";
            lineOrigin[++line] = s->position;
        }
    }
    return text;
}

// "--set:LINE: problem" of the text becomes "--set:POSITION: problem".
std::string atPosition(const std::string& error, const std::map<int, int>& lineOrigin) {
    std::string prefix = std::string(kOrigin) + ":";
    if (error.rfind(prefix, 0) != 0) return error;
    std::size_t colon = error.find(':', prefix.size());
    if (colon == std::string::npos) return error;
    int line = std::atoi(error.substr(prefix.size(), colon - prefix.size()).c_str());
    auto origin = lineOrigin.find(line);
    if (origin == lineOrigin.end()) return error;
    return prefix + std::to_string(origin->second) + error.substr(colon);
}

}  // namespace

bool applyParameterSettings(const std::vector<ParameterSetting>& settings,
                            const ParameterLoader& load, std::string& error) {
    if (settings.empty()) return true;
    std::map<int, int> lineOrigin;
    auto file = platform::IniFile::parse(asParameterFile(settings, lineOrigin), kOrigin, error);
    bool ok = file && load(*file, error);
    if (ok) error = file->finish();
    if (ok && error.empty()) return true;
    error = atPosition(error, lineOrigin);
    return false;
}
