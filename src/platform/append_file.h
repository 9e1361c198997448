#pragma once
// Files written line by line that must survive a power cut: created new, written only at
// their end, each write made durable before the program goes on. By descriptor, as the
// system's own calls take them; errno tells why a call failed.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Creates the file for appending; fails with EEXIST where it is there already. -1 on failure.
int createForAppend(const std::string& path);
// Writes what the system takes of the bytes: their count, or -1.
long writeSome(int fd, const char* data, std::size_t size);
// The written bytes are on the disk (fdatasync, _commit): 0, or -1.
int syncData(int fd);
void closeFile(int fd);
// The folder's entries are on the disk too, so a new file's name survives with its lines.
void syncFolder(const std::string& dir);

// Replaces path's content with bytes so that it survives a power cut as either the old or the
// new content: a new file beside it, written and synced, renamed over it. false on failure,
// errno telling why.
bool replaceDurably(const std::string& path, std::string_view bytes);

}  // namespace platform
