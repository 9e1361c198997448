#pragma once
// A strict INI reader for the program's own input files (simulator scenarios, headless
// parameter files): every line is accounted for, and the caller claims the keys it knows,
// so a typo is reported with its line number instead of being ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A name from an input file as a message shows it: control characters (a NUL, a tab, an
// escape) as \xNN, so what the file holds can neither hide in the message nor change the
// terminal or the line it is shown on.
std::string shownName(std::string_view name);

struct IniEntry {
    std::string section;  // as written, without brackets
    std::string key;
    std::string value;  // blanks around it removed
    int line = 0;
    bool claimed = false;
};

struct IniSectionLine {
    std::string name;
    int line = 0;
};

class IniFile {
  public:
    // Reads and parses the file; on failure returns nullopt and sets error to
    // "FILE:LINE: problem" (LINE 0 when the file cannot be read). Text that is not UTF-8 is
    // refused as "FILE:LINE: not UTF-8 text", naming its first faulty line.
    static std::optional<IniFile> load(const std::string& path, std::string& error);
    static std::optional<IniFile> parse(std::string_view text, const std::string& name,
                                        std::string& error);

    const std::string& fileName() const { return fileName_; }
    const std::vector<IniSectionLine>& sections() const { return sections_; }
    std::vector<IniEntry>& entries() { return entries_; }

    // Claims the entry (section and key compared without regard to case); null when absent.
    IniEntry* take(std::string_view section, std::string_view key);
    // Entries of a section not yet claimed.
    std::vector<IniEntry*> unclaimed(std::string_view section);

    // Records a problem with an entry; the first one recorded wins.
    void fail(int line, const std::string& problem);
    bool failed() const { return !error_.empty(); }
    // The first recorded problem, else the first unclaimed entry ("unknown section" where
    // nobody asked for its section at all, else "unknown key"); empty when all is well.
    std::string finish();

  private:
    void asked(std::string_view section);

    std::string fileName_;
    std::vector<std::string> askedSections_;  // every section a reader took from
    std::vector<IniSectionLine> sections_;
    std::vector<IniEntry> entries_;
    std::string error_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Strict number parse for input files: decimal or 0x-hexadecimal, the whole text.
std::optional<uint32_t> parseStrictUint(std::string_view text);

}  // namespace platform
