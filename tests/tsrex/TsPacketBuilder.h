#pragma once
// Builds transport packets, program tables and whole streams from fields,
// for the Tsrex tests, the fuzz corpus and the benchmark.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

using TBytes = std::vector<uint8_t>;

inline constexpr uint8_t kSync = 0x47;
inline constexpr size_t kPacketLength = 188;

struct TPacketSpec {
  uint32_t PID = 0;
  bool UnitStart = false;
  uint32_t AdaptationFieldControl = 1;
  bool TransportError = false;
  uint32_t ContinuityCounter = 0;
  // The adaptation field after its length byte (flags first); its length
  // byte is its size. Used when AdaptationFieldControl is 2 or 3.
  TBytes AdaptationField{};
  TBytes Payload{};
};

// One 188-byte packet: header, adaptation field, payload, then 0xFF to the
// end (what does not fit is cut off).
inline TBytes BuildPacket(const TPacketSpec& spec) {
  TBytes packet{kSync,
                static_cast<uint8_t>((spec.TransportError ? 0x80 : 0) | (spec.UnitStart ? 0x40 : 0) |
                                     ((spec.PID >> 8) & 0x1F)),
                static_cast<uint8_t>(spec.PID & 0xFF),
                static_cast<uint8_t>((spec.AdaptationFieldControl & 3) << 4 | (spec.ContinuityCounter & 0x0F))};
  if (spec.AdaptationFieldControl & 2) {
    packet.push_back(static_cast<uint8_t>(spec.AdaptationField.size()));
    packet.insert(packet.end(), spec.AdaptationField.begin(), spec.AdaptationField.end());
  }
  packet.insert(packet.end(), spec.Payload.begin(), spec.Payload.end());
  packet.resize(kPacketLength, 0xFF);
  return packet;
}

// CRC-32 of the program tables (polynomial 0x04C11DB7, no reflection).
inline uint32_t SectionCRC(const TBytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

inline void AppendU16(TBytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// A section with the long header: table_id, section_syntax_indicator 1,
// zero bit 0, section_length, the 16-bit id, version 0, current, numbers 0;
// then `body` and the CRC_32.
inline TBytes BuildSection(uint8_t tableID, uint32_t id, const TBytes& body) {
  const uint32_t sectionLength = static_cast<uint32_t>(5 + body.size() + 4);
  TBytes section{tableID};
  AppendU16(section, 0xB000 | sectionLength);
  AppendU16(section, id);
  section.insert(section.end(), {0xC1, 0x00, 0x00});
  section.insert(section.end(), body.begin(), body.end());
  const uint32_t crc = SectionCRC(section);
  AppendU16(section, crc >> 16);
  AppendU16(section, crc);
  return section;
}

struct TProgramEntry {
  uint32_t Number;
  uint32_t PID;
};

inline TBytes PATSection(uint32_t transportStreamID, std::initializer_list<TProgramEntry> programs) {
  TBytes body;
  for (const TProgramEntry& program : programs) {
    AppendU16(body, program.Number);
    AppendU16(body, 0xE000 | program.PID);
  }
  return BuildSection(0x00, transportStreamID, body);
}

struct TStreamEntry {
  uint32_t Type;
  uint32_t PID;
  TBytes Descriptors;
};

inline TBytes PMTSection(uint32_t programNumber, uint32_t pcrPID, const TBytes& programInfo,
                         const std::vector<TStreamEntry>& streams) {
  TBytes body;
  AppendU16(body, 0xE000 | pcrPID);
  AppendU16(body, 0xF000 | static_cast<uint32_t>(programInfo.size()));
  body.insert(body.end(), programInfo.begin(), programInfo.end());
  for (const TStreamEntry& stream : streams) {
    body.push_back(static_cast<uint8_t>(stream.Type));
    AppendU16(body, 0xE000 | stream.PID);
    AppendU16(body, 0xF000 | static_cast<uint32_t>(stream.Descriptors.size()));
    body.insert(body.end(), stream.Descriptors.begin(), stream.Descriptors.end());
  }
  return BuildSection(0x02, programNumber, body);
}

inline TBytes CATSection() { return BuildSection(0x01, 0xFFFF, {}); }

// The payload of the packet that starts `section`: pointer_field 0, then the
// section.
inline TBytes SectionPayload(const TBytes& section) {
  TBytes payload(1 + section.size(), 0x00);
  std::copy(section.begin(), section.end(), payload.begin() + 1);
  return payload;
}

// The packet that carries a whole section on `pid`.
inline TBytes SectionPacket(uint32_t pid, const TBytes& section) {
  return BuildPacket({.PID = pid, .UnitStart = true, .Payload = SectionPayload(section)});
}

// A packet of elementary-stream data on `pid`.
inline TBytes DataPacket(uint32_t pid, uint32_t continuityCounter = 0) {
  return BuildPacket({.PID = pid, .ContinuityCounter = continuityCounter, .Payload = TBytes(184, 0x5A)});
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline TBytes Repeat(const TBytes& part, size_t count) {
  TBytes all;
  all.reserve(part.size() * count);
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `count` data packets on `pid`.
inline TBytes DataPackets(uint32_t pid, size_t count) { return Repeat(DataPacket(pid), count); }

// A stream of 188-byte packets with `prefix` bytes in front of and `suffix`
// bytes after each packet: 4 and 0 give a 192-byte stream with time stamps,
// 0 and 16 a 204-byte stream with room for parity.
inline TBytes WithPacketSize(const TBytes& stream, size_t prefix, size_t suffix) {
  TBytes all;
  for (size_t at = 0; at + kPacketLength <= stream.size(); at += kPacketLength) {
    all.insert(all.end(), prefix, 0x00);
    all.insert(all.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(at + kPacketLength));
    all.insert(all.end(), suffix, 0x00);
  }
  return all;
}
