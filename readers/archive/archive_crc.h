// The checksums of the own archive readers: CRC-16 with the reflected
// polynomial 0xA001 (ARC, ZOO) and CRC-32 with 0xEDB88320 (ARJ), both
// starting from 0 for CRC-16 and from all ones (inverted at the end) for
// CRC-32, over whole buffers.
#pragma once

#include <cstdint>
#include <string_view>

uint16_t Crc16Arc(std::string_view Bytes);
uint32_t Crc32Arj(std::string_view Bytes);
