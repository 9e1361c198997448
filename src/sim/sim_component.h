#pragma once
// A part of the simulated board (frame memory, DSP program, streaming engine, ...). The
// board core owns the components, forwards operations to them and gives them the shared
// services: hooks, image requests, registers, the scan data areas.
#include <cstdint>
#include <optional>

namespace platform {
class IniFile;
}

class SimBoard;

class SimComponent {
  public:
    explicit SimComponent(SimBoard& board) : board_(board) {}
    virtual ~SimComponent() = default;
    SimComponent(const SimComponent&) = delete;
    SimComponent& operator=(const SimComponent&) = delete;

    // Claims this component's scenario keys; reports bad values with scenario.fail().
    virtual void configure(platform::IniFile& /*scenario*/) {}
    // Board opened / about to close (stop every thread here) / reset. Called without the
    // core's lock held.
    virtual void onOpen() {}
    virtual void onClose() {}
    virtual void onReset() {}
    // Register side effects: return true when the component owns the offset. A write is
    // stored in the register file in any case.
    virtual bool writeRegister(uint32_t /*offset*/, uint32_t /*value*/) { return false; }
    virtual bool readRegister(uint32_t /*offset*/, uint32_t& /*value*/) { return false; }
    // BoardStopScan: mode 1 in-board loops, 2 external loop.
    virtual void stopScan(uint32_t /*mode*/) {}

  protected:
    SimBoard& board_;
};
