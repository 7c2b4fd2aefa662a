/*
 * Converts 128-bit identifiers to and from their braced text form and makes random ones. Parsing
 * checks length, braces and hyphens first, then reads each hex group at its fixed offset, so one
 * bad digit rejects the whole text. No state is kept between calls.
 */
#include "Guid.h"

#include <cstdio>
#include <random>

std::string GuidToString(const GUID& g) {
  // Room for 38 characters and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits starting at `pos`; nullopt on a non-hex character.
std::optional<uint64_t> ReadHex(std::string_view text, size_t pos, size_t digits) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    // The index is not checked here: the caller has made sure of 38 characters, and its last read
    // ends at index 36.
    const int d = HexDigitValue(text[pos + i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  return value;
}

}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
  GUID g;
  const auto d1 = ReadHex(text, 1, 8);
  const auto d2 = ReadHex(text, 10, 4);
  const auto d3 = ReadHex(text, 15, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(*d1);
  g.Data2 = static_cast<uint16_t>(*d2);
  g.Data3 = static_cast<uint16_t>(*d3);
  // Offsets of the digit pairs; the step from 22 to 25 passes over the hyphen at 24.
  static constexpr size_t kData4Positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    const auto byte = ReadHex(text, kData4Positions[i], 2);
    if (!byte) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(*byte);
  }
  return g;
}

GUID CreateGuid() {
  std::random_device device;
  std::uniform_int_distribution<uint32_t> word;
  std::array<uint32_t, 4> words{word(device), word(device), word(device), word(device)};
  GUID g;
  g.Data1 = words[0];
  // One word fills two fields: 0xABCD1234 gives Data2 0xABCD and Data3 0x4234, bits 12 to 15
  // giving way to the version.
  g.Data2 = static_cast<uint16_t>(words[1] >> 16);
  // Version 4 in the high nibble of Data3, RFC 4122 variant in Data4[0].
  g.Data3 = static_cast<uint16_t>((words[1] & 0x0FFFu) | 0x4000u);
  for (size_t i = 0; i < 4; ++i) g.Data4[i] = static_cast<uint8_t>(words[2] >> (8 * i));
  for (size_t i = 0; i < 4; ++i) g.Data4[4 + i] = static_cast<uint8_t>(words[3] >> (8 * i));
  // Done after the loop, which would overwrite it; 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3Fu) | 0x80u);
  return g;
}
