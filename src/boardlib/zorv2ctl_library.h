#pragma once
// The real board library, ZORV2CTL.dll, loaded at run time and bound by ordinal. Windows only.
#include <functional>
#include <memory>
#include <string>

#include "boardlib/board_library.h"

class Zorv2CtlLibrary final : public BoardLibrary {
  public:
    // Loads the library file at `path`, or, when path is empty, ZORV2CTL.dll from the
    // executable's folder, else the system folder, else the first folder of PATH that holds
    // it; never from the current folder. Returns null and sets error to one
    // line naming the file (and, for a missing operation, its ordinal) when the file cannot be
    // loaded or lacks one of the sixteen operations.
    static std::unique_ptr<Zorv2CtlLibrary> load(const std::string& path, std::string& error);
    // The session closes the board before the library goes; the file is unloaded here.
    ~Zorv2CtlLibrary() override;

    // The full path of the file that was loaded (UTF-8).
    const std::string& modulePath() const { return modulePath_; }
    // The loaded module (HMODULE).
    void* module() const { return module_; }
    // The file is the stand-in zorv2sim.dll, whatever its name: the board is simulated.
    bool simulated() const { return simulated_; }

    // What a call that did not match the build's calling convention tells its handler.
    struct ConventionMismatch {
        // One line naming the library, the convention it seems to use and the build option
        // that matches it (standard error, the report).
        std::string line;
        // The same for the operator, in the program's language, in lines ("\n"), the build
        // option alone on the last one; the stop box's text and the log's.
        std::string message;
    };
    // A 32-bit program checks at every call that the library removed the arguments from the
    // stack as the build's calling convention says. At the first call that did not, this is
    // told what was found; then the process ends with kExitConventionMismatch, without
    // another call into the library. The line goes to standard error when never set. Runs on
    // the calling thread.
    void setConventionMismatchHandler(std::function<void(const ConventionMismatch&)> handler) {
        onConventionMismatch_ = std::move(handler);
    }

    // Receives the reasons of failures the library cannot report itself (a DSP program path
    // the system code page cannot express). Standard error when never set.
    void setDiagnostics(std::function<void(const std::string&)> sink) {
        diagnostics_ = std::move(sink);
    }

    BoardHandle BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook, ScanDataFreeHookFn freeHook,
                          DspInterruptHookFn dspHook, uint32_t reserved, uint8_t** area0,
                          uint8_t** area1, uint32_t* errorCode) override;
    int32_t BoardClose(BoardHandle handle) override;
    // The library takes the path in the system's narrow code page. A path that code page
    // cannot express is never handed over: the result is ERROR_NO_UNICODE_TRANSLATION (1113).
    int32_t BoardDownloadDsp(BoardHandle handle, const std::string& path) override;
    int32_t BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) override;
    int32_t BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) override;
    int32_t BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank, uint32_t bankLoop,
                                 uint32_t bankRing, uint32_t ringDepth) override;
    int32_t BoardSetScanData(BoardHandle handle, uint32_t scanBank, uint32_t byteCount) override;
    int32_t BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2, uint32_t mode3,
                             uint32_t mode4) override;
    int32_t BoardRequestImage(BoardHandle handle, uint32_t arg1, uint32_t arg2) override;
    int32_t BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                  uint32_t* hookBlocked) override;
    int32_t BoardClearImageRequests(BoardHandle handle) override;
    int32_t BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t arg) override;
    int32_t BoardReset(BoardHandle handle) override;
    int32_t BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset, uint32_t count,
                                 uint8_t* buffer) override;
    int32_t BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                  uint32_t count, const uint8_t* buffer) override;
    void BoardReleaseScanData(BoardHandle handle) override;

  private:
    struct Entries;
    Zorv2CtlLibrary(void* module, std::string modulePath, std::unique_ptr<Entries> entries,
                    bool simulated);
    // Every operation goes through here: on 32-bit, through the stack check.
    template <typename Fn, typename... Args>
    int32_t call(const char* operation, Fn fn, Args... args);
    [[noreturn]] void conventionMismatch(const char* operation, uint32_t leftOnStack,
                                         uint32_t argumentBytes);

    void* module_;  // HMODULE
    std::string modulePath_;
    std::unique_ptr<Entries> fn_;
    bool simulated_ = false;
    std::function<void(const std::string&)> diagnostics_;
    std::function<void(const ConventionMismatch&)> onConventionMismatch_;
};

// EX_UNAVAILABLE, as for a library that cannot be loaded.
inline constexpr int kExitConventionMismatch = 69;

// ERROR_NO_UNICODE_TRANSLATION: no mapping of a character in the target code page.
inline constexpr int32_t kErrorNoUnicodeTranslation = 1113;
