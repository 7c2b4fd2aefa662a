#pragma once
// Builds QuickTime atoms / MP4 boxes in code for the tests:
//   box("moov", {box("mvhd", {fullbox(0, 0), u32(600), ...}), ...})
// Sizes are filled in; resized() and sized64() make damaged or 64-bit forms.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace boxes {

using Bytes = std::vector<uint8_t>;

inline Bytes uN(uint64_t value, int width) {
  Bytes out(static_cast<size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return out;
}
inline Bytes u8(uint64_t value) { return uN(value, 1); }
inline Bytes u16(uint64_t value) { return uN(value, 2); }
inline Bytes u24(uint64_t value) { return uN(value, 3); }
inline Bytes u32(uint64_t value) { return uN(value, 4); }
inline Bytes u64(uint64_t value) { return uN(value, 8); }
// The characters of `text` without a terminator.
inline Bytes text(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Bytes zeros(size_t count) { return Bytes(count, 0); }
// `count` bytes first, first + 1, ... (wrapping), so that every field read
// at a wrong offset shows.
inline Bytes pattern(size_t count, uint8_t first = 0x11) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Version byte and 24 flag bits of a full box.
inline Bytes fullbox(uint8_t version, uint32_t flags) { return cat({u8(version), u24(flags)}); }

// An atom of `type` holding `parts` one after the other, with a 32-bit size.
inline Bytes box(std::string_view type, std::initializer_list<Bytes> parts) {
  const Bytes payload = cat(parts);
  return cat({u32(payload.size() + 8), text(type.substr(0, 4)), payload});
}
inline Bytes box(std::string_view type, const Bytes& payload) { return box(type, {payload}); }

// The same atom in the 64-bit size form (size field 1, then 16 header bytes).
inline Bytes box64(std::string_view type, std::initializer_list<Bytes> parts) {
  const Bytes payload = cat(parts);
  return cat({u32(1), text(type.substr(0, 4)), u64(payload.size() + 16), payload});
}

// `atom` with its 32-bit size field replaced by `size`.
inline Bytes resized(Bytes atom, uint32_t size) {
  const Bytes field = u32(size);
  for (size_t i = 0; i < 4 && i < atom.size(); ++i) atom[i] = field[i];
  return atom;
}

// The first `count` bytes of `bytes`.
inline Bytes head(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count < bytes.size() ? count : bytes.size()));
}

}  // namespace boxes
