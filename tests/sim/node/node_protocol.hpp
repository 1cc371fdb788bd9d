#pragma once
// The node firmware's own numbers for its diagnostics protocol. Kept apart
// from the tool's constants on purpose: the simulated node is an independent
// peer, so a wrong number on either side shows up as a failed exchange.

#include <cstddef>
#include <cstdint>

namespace sim::fw {

// Byte 0 of a reply: the request's command with these flags added.
inline constexpr uint8_t kReplyFlag = 0x80;
inline constexpr uint8_t kErrorFlag = 0x40;

// The SRAM mailbox leaves 63 bytes for a reply (byte 63 holds its length).
inline constexpr std::size_t kMaxReply = 63;

namespace cmd {
inline constexpr uint8_t kHardReset = 0x00;
inline constexpr uint8_t kNetworkReset = 0x01;
inline constexpr uint8_t kReadParameter = 0x10;
inline constexpr uint8_t kWriteParameter = 0x11;
inline constexpr uint8_t kRunRoutine = 0x13;
inline constexpr uint8_t kStopRoutine = 0x14;
inline constexpr uint8_t kReadMemory = 0x20;
inline constexpr uint8_t kWriteMemory = 0x21;
inline constexpr uint8_t kReadFault = 0x24;
inline constexpr uint8_t kClearFaults = 0x25;
inline constexpr uint8_t kAbortDownload = 0x30;
inline constexpr uint8_t kTransferChunk = 0x33;
inline constexpr uint8_t kRunFlash = 0x35;
}  // namespace cmd

namespace routine {
inline constexpr uint8_t kTriggerSample = 0x01;
inline constexpr uint8_t kLogin = 0x02;
inline constexpr uint8_t kRadioTest = 0x03;
inline constexpr uint8_t kStartSampleDownload = 0x20;
inline constexpr uint8_t kSamplesMessage = 0x21;
}  // namespace routine

namespace param {
inline constexpr uint8_t kFwVersion = 0x00;
inline constexpr uint8_t kNetId0 = 0x10;
inline constexpr uint8_t kNetId1 = 0x11;
inline constexpr uint8_t kNetId2 = 0x12;
inline constexpr uint8_t kNetId3 = 0x13;
inline constexpr uint8_t kPreset = 0x12;  // Tesqua firmware reuses the slot
inline constexpr uint8_t kActiveNet = 0x19;
inline constexpr uint8_t kJoinState = 0x1C;
inline constexpr uint8_t kMacAddress = 0x20;
inline constexpr uint8_t kNetKey = 0x21;
inline constexpr uint8_t kSampleStorage = 0x30;
inline constexpr uint8_t kStockMode = 0x32;
inline constexpr uint8_t kReportRateOffset = 0x41;
}  // namespace param

// Failure code in byte 2 of a reply with kErrorFlag in byte 0.
namespace failure {
inline constexpr uint8_t kInvalidParameter = 0;
inline constexpr uint8_t kIncorrectLength = 2;
inline constexpr uint8_t kBusy = 9;
inline constexpr uint8_t kNotImplemented = 0xFF;
}  // namespace failure

// Routine error code in byte 3 of a routine reply with kErrorFlag in byte 2.
namespace download_error {
inline constexpr uint8_t kIncorrectLength = 0;
inline constexpr uint8_t kNoSampleFound = 1;
inline constexpr uint8_t kStorageNotReady = 2;
inline constexpr uint8_t kSampleCrcError = 3;
}  // namespace download_error

// Byte 1 of every reply.
namespace login_error {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kNotLogged = 1;
inline constexpr uint8_t kInsufficientPermission = 2;
}  // namespace login_error

namespace login_step {
inline constexpr uint8_t kRequestNonce = 1;
inline constexpr uint8_t kSendHashedNonce = 2;
}  // namespace login_step

namespace access_level {
inline constexpr uint8_t kCustomer = 1;
inline constexpr uint8_t kDistributor = 2;
inline constexpr uint8_t kManufacturer = 3;
}  // namespace access_level

inline constexpr std::size_t kNonceLength = 16;

// Sample record: report number (3), time (5), sensor type, port/channel, L, data.
inline constexpr std::size_t kSampleHeaderLength = 11;
inline constexpr uint32_t kMaxReportNumber = 0xFFFFFF;
inline constexpr uint64_t kMaxSampleTime = (uint64_t{1} << 40) - 1;

}  // namespace sim::fw
