#pragma once
// Sample description entries built in code, for the sample description tests.

#include <string>

#include "movrex/BoxBuilder.h"

namespace boxes {

// A video description: the 86-byte fixed part with a counted compressor
// name, followed by `extension` (boxes).
inline Bytes videoEntry(const std::string& format, uint16_t width, uint16_t height, const Bytes& extension = {},
                        const std::string& compressor = "H.264") {
  Bytes name = cat({u8(compressor.size()), text(compressor)});
  name.resize(32, 0);
  const Bytes body = cat({zeros(6), u16(1), u16(0), u16(0), text("appl"), u32(0x200), u32(0x300), u16(width),
                          u16(height), u32(0x480000), u32(0x480000), u32(0), u16(1), name, u16(24), u16(0xFFFF),
                          extension});
  return cat({u32(body.size() + 8), text(format), body});
}

// A sound description of version 0 (36 bytes) followed by `extension`.
inline Bytes soundEntry(const std::string& format, uint16_t channels, uint16_t bits, uint32_t rate16_16,
                        const Bytes& extension = {}) {
  const Bytes body = cat({zeros(6), u16(1), u16(0), u16(0), text("    "), u16(channels), u16(bits), u16(0), u16(0),
                          u32(rate16_16), extension});
  return cat({u32(body.size() + 8), text(format), body});
}

// A version-2 sound description (72 bytes): the rate as a 64-bit float.
inline Bytes soundEntryV2(const std::string& format, uint32_t channels, uint32_t bits, double rate,
                          const Bytes& extension = {}) {
  uint64_t rateBits;
  static_assert(sizeof rateBits == sizeof rate);
  __builtin_memcpy(&rateBits, &rate, sizeof rate);
  const Bytes body = cat({zeros(6), u16(1), u16(2), u16(0), text("    "), u16(3), u16(16), u16(0xFFFE), u16(0),
                          u32(0x10000), u32(72), u64(rateBits), u32(channels), u32(0x7F000000), u32(bits), u32(0xC),
                          u32(channels * bits / 8), u32(1), extension});
  return cat({u32(body.size() + 8), text(format), body});
}

// A sample description atom (stsd) holding `entries` with entry count `count`.
inline Bytes stsd_(uint32_t count, std::initializer_list<Bytes> entries) {
  return box("stsd", {fullbox(0, 0), u32(count), cat(entries)});
}

}  // namespace boxes
