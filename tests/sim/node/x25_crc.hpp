#pragma once
// CRC-16/X-25 as the node computes it over a samples message.

#include <cstddef>
#include <cstdint>

namespace sim {

uint16_t crc16_x25(const uint8_t* data, std::size_t size);

}  // namespace sim
