#pragma once
// The DSP mailbox: words of DSP memory reached through the address and data registers, and
// the commands the DSP program takes. The board's side of the protocol: the simulator answers
// it, the tests speak it.
#include <cstdint>

inline constexpr uint32_t MAC_DSP_ADR_90 = 0x90;  // address register
inline constexpr uint32_t MAC_DSP_ADR_94 = 0x94;  // data register

inline constexpr uint32_t DSP_COMMAND = 0x80006000;
inline constexpr uint32_t DSP_PORT_ADDRESS = 0x80006010;
inline constexpr uint32_t DSP_PORT_WRITE_DATA = 0x80006012;
inline constexpr uint32_t DSP_PORT_READ_DATA = 0x80006014;
inline constexpr uint32_t DSP_LOOP_PIXELS = 0x80006020;
inline constexpr uint32_t DSP_LOOP_LINES = 0x80006021;
inline constexpr uint32_t DSP_LOOP_WIDTH = 0x80006022;
inline constexpr uint32_t DSP_LOOP_BANK = 0x80006023;
inline constexpr uint32_t DSP_LOOP_RING_DEPTH = 0x80006024;
inline constexpr uint32_t DSP_LOOP_BANK_LOOP = 0x80006025;
inline constexpr uint32_t DSP_LOOP_BANK_RING = 0x80006026;
inline constexpr uint32_t DSP_LOOP_WAIT = 0x80006027;
inline constexpr uint32_t DSP_OUTPUT_DATA = 0x80006030;
inline constexpr uint32_t DSP_RESULT_DATA = 0x80006040;

inline constexpr uint32_t SYNC_PORT = 0x7FE5;

inline constexpr uint32_t DSP_CMD_PORT_WRITE = 1;
inline constexpr uint32_t DSP_CMD_PORT_READ = 2;
inline constexpr uint32_t DSP_CMD_INTERNAL_LOOP = 3;
inline constexpr uint32_t DSP_CMD_EXTERNAL_LOOP = 4;
inline constexpr uint32_t DSP_CMD_POWER_SYNC = 5;
inline constexpr uint32_t DSP_CMD_BLANK_FO = 6;
inline constexpr uint32_t DSP_CMD_BLANK_FL0 = 7;
inline constexpr uint32_t DSP_CMD_AD_READ = 12;
inline constexpr uint32_t DSP_CMD_DAC1_WRITE = 13;
inline constexpr uint32_t DSP_CMD_DAC2_WRITE = 14;
inline constexpr uint32_t DSP_CMD_COUNTER1_READ = 15;
inline constexpr uint32_t DSP_CMD_COUNTER2_READ = 16;
inline constexpr uint32_t DSP_CMD_COUNTER_SETUP = 19;
