#include "app/parameter_settings.h"

#include "platform/ini_file.h"

namespace {

constexpr const char* kOrigin = "--set";

// The one-setting file's own line numbers become the argument's position.
std::string atPosition(const std::string& error, int position) {
    std::string prefix = std::string(kOrigin) + ":";
    if (error.rfind(prefix, 0) != 0) return error;
    std::size_t colon = error.find(':', prefix.size());
    if (colon == std::string::npos) return error;
    return prefix + std::to_string(position) + error.substr(colon);
}

}  // namespace

bool applyParameterSettings(const std::vector<ParameterSetting>& settings,
                            const ParameterLoader& load, std::string& error) {
    for (const auto& s : settings) {
        std::string text = "[" + s.section + "]\n" + s.key + " = " + s.value + "\n";
        auto file = platform::IniFile::parse(text, kOrigin, error);
        bool ok = file && load(*file, error);
        if (ok) error = file->finish();
        if (!ok || !error.empty()) {
            error = atPosition(error, s.position);
            return false;
        }
    }
    return true;
}
