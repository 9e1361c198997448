#include "session/configuration.h"

#include "session/main_test_dialog.h"

std::string configurationPathFor(const std::string& executablePath) {
    auto slash = executablePath.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string("./") : executablePath.substr(0, slash + 1);
    return dir + "zorvanetp.ini";
}

void ReadConfiguration(MainTestDialog&) {}
void WriteConfiguration(MainTestDialog&) {}
