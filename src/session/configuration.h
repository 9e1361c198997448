#pragma once
// zorvanetp.ini next to the executable (or in the user's configuration folder when the
// executable's folder is not writable): RANGE, CLKOUT and DOWNLOADFILE.
#include <string>

class Session;

// The configuration path for an executable path: its directory plus "zorvanetp.ini".
std::string configurationPathFor(const std::string& executablePath);
// The file the program uses: beside the executable where that folder is writable (a copied
// folder, a build), otherwise $XDG_CONFIG_HOME/zorvanetp/zorvanetp.ini (an installed program,
// whose /usr/bin no user may write); $XDG_CONFIG_HOME defaults to ~/.config.
std::string configurationPath(const std::string& executablePath);
void ReadConfiguration(Session& session);
// False when a value could not be saved (a read-only file, for one), with the reason for
// the operator in *error.
bool WriteConfiguration(Session& session, std::string* error = nullptr);
