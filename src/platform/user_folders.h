#pragma once
// Where the program keeps what belongs to the user rather than to the program: the system's
// per-user folders, and the name of the machine it runs on.
#include <optional>
#include <string>

namespace platform {

// The user's folder for the program's data (run records): %LOCALAPPDATA%\ZorvaneTP on
// Windows; $XDG_DATA_HOME/zorvanetp, else ~/.local/share/zorvanetp. nullopt where the
// environment names none.
std::optional<std::string> userDataFolder();

// The user's folder for the program's settings where its own folder cannot take them:
// $XDG_CONFIG_HOME/zorvanetp, else ~/.config/zorvanetp. None on Windows, where the program
// lives in a folder of its own and its settings stay there.
std::optional<std::string> userConfigurationFolder();

// Whether the program may create and replace files in the folder.
bool isWritableFolder(const std::string& dir);

// Whether the folder is where packages put programs (under /usr/, /bin/, /sbin/ or /opt/).
// Root can write there too, but a file left there would outlive the package. Never on
// Windows, where the workstation's program lives in a folder of its own.
bool isPackageProgramFolder(const std::string& dir);

// The machine's name as UTF-8 (a workstation may have a Japanese name); "" when unknown.
std::string hostName();

}  // namespace platform
