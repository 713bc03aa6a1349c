// Guid: a 128-bit COM identifier (class, interface, type library) and its
// text form "{8-4-4-4-12}" in upper-case hexadecimal, as the registry holds
// it. The fields follow COM's layout: Data1 (32 bits), Data2 and Data3 (16
// bits each), Data4 (8 bytes); the text gives them in that order, Data4 as
// two bytes, a dash, then six bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  constexpr bool operator==(const Guid&) const = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
std::string GuidToString(const Guid& guid);

// Parses the braced form (hex digits of either case); std::nullopt for any
// other text (missing braces, wrong group lengths, a non-hex character).
std::optional<Guid> GuidFromString(std::string_view text);

}  // namespace platform::com
