#pragma once
// The session's parameter blocks as a plan or a parameter file sees them: stored as each
// dialog's 設定 would store them, and reported in the order the records keep them.
#include <string>

#include "platform/json_fwd.h"

namespace platform {
class IniFile;
}  // namespace platform

class ParameterBlocks {
  public:
    // Every block's sections of file stored as their dialogs' 設定 would store them; false
    // with the first refusal's message.
    virtual bool loadParams(platform::IniFile& file, std::string& error) = 0;
    virtual void reportParams(platform::Json& json) const = 0;

  protected:
    ~ParameterBlocks() = default;
};
