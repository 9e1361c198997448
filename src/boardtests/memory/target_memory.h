#pragma once
// The target memory access test (catalogue entry 1): its parameter block, its parameter
// dialog and the read result window.
#include <cstdint>
#include <string>

#include "ui/dialog.h"

class MemoryArea;

enum TargetMemoryMode : int32_t {
    TargetMemoryWrite = 1,
    TargetMemoryRead = 2,
    TargetMemoryCompare = 3
};

struct TargetMemoryParams {
    uint32_t bankSet = 0x1;  // bit n: frame memory bank n (0-3)
    uint32_t offset = 0;
    uint32_t size = 0x400;
    uint8_t fillByte = 0x55;
    int32_t mode = TargetMemoryRead;
    // Differing bytes of a bank the compare writes to the log; 0 writes every one.
    uint32_t mismatchLogLimit = 1000;
};

// Control ids of TargetMemoryParamDialog.
namespace targetmem {
inline constexpr int Offset = 1029;
inline constexpr int Size = 1031;
inline constexpr int WriteData = 1030;
inline constexpr int ModeWrite = 1033;
inline constexpr int ModeRead = 1034;
inline constexpr int ModeCompare = 1028;
inline constexpr int Bank0 = 1056;  // to 1059
inline constexpr int Settings = 1035;
}  // namespace targetmem

// Control ids of ReadResultDialog.
namespace readresult {
inline constexpr int Dump = 1033;
inline constexpr int Title = 1034;
inline constexpr int Save = 1015;
}  // namespace readresult

class TargetMemoryParamDialog : public ui::Dialog {
  public:
    explicit TargetMemoryParamDialog(TargetMemoryParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    void store();
    TargetMemoryParams& params_;
};

// Viewer 1: the hex dump of the last read and データ保存.
class ReadResultDialog : public ui::Dialog {
  public:
    explicit ReadResultDialog(const MemoryArea& area);
    // Makes the store that the dump is written into, for the largest read, and keeps it for
    // the session: the first read's dump then costs what every later one does (no page
    // faults). Window thread, once the main window is up (a headless run shows no dump).
    void prepareDumpStore();

  protected:
    void onCommand(int id, ui::Notify code) override;

  private:
    void save();
    const MemoryArea& area_;
};

ui::DialogTemplate targetMemoryParamDialogTemplate();
ui::DialogTemplate readResultDialogTemplate();

// Worker thread: title and hex dump of `size` bytes read from the working bank.
void ShowReadResult(MemoryArea& area, const uint8_t* bytes);

// The working bank: the highest bank selected among 0 to 3, or -1 when none is.
int targetMemoryWorkingBank(uint32_t bankSet);

// The default name of the save file for a title and the parameters as they are now.
std::string readResultFileName(const std::string& title, uint32_t offset, uint32_t size);

// Writes the first `size` bytes of the area's readResultCopy to path, whole or not at all;
// *reason says why not.
enum class ReadResultWrite { Written, OpenFailed, WriteFailed };
ReadResultWrite writeReadResultFile(const MemoryArea& area, const std::string& path,
                                    std::string* reason = nullptr);
