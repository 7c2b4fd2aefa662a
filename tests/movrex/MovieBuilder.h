/*
 * Builds QuickTime and MP4 boxes as byte blocks and nests them into tracks, which tests join with
 * a file type box and media data into whole files. Values flow from the inside out: leaf builders
 * make header and table boxes, track() wraps them in the containers, and the caller puts the
 * result into a moov. Nothing is checked on the way, so a test can pass zeros, repeated IDs or a
 * wrong entry count and get exactly those bytes. Several tests compute file offsets from the box
 * sizes, so a change in a layout here also shifts the offsets they expect.
 */
#pragma once
// Movies built in code for the parser and validator tests: the headers, a
// track of each kind, and sample tables, each with the fields a test sets.

#include <cstdint>
#include <string>

#include "movrex/BoxBuilder.h"

namespace movies {

using namespace boxes;

// The defaults suit a movie with one track of ID 1: 1800 units at 600 per second are 3 seconds,
// and the next free ID is 2. Tests name the members they change, and such initialisers must follow
// the order of declaration, so don't reorder the members.
struct TMovieHeader {
  uint32_t TimeScale = 600;
  uint32_t Duration = 1800;
  uint32_t NextTrackID = 2;
  uint32_t CreationTime = 0;
  uint32_t ModificationTime = 0;
  uint32_t PreferredRate = 0x00010000;  // 16.16
  uint16_t PreferredVolume = 0x0100;    // 8.8
};

// The box always has 108 bytes, which tests rely on to locate the first track.
inline Bytes mvhd(const TMovieHeader& h = {}) {
  return box("mvhd", {fullbox(0, 0), u32(h.CreationTime), u32(h.ModificationTime), u32(h.TimeScale), u32(h.Duration),
                      u32(h.PreferredRate), u16(h.PreferredVolume), zeros(10), zeros(36), zeros(24),
                      u32(h.NextTrackID)});
}

// The 64-bit form: times and duration of 8 bytes each.
inline Bytes mvhd64(uint64_t creationTime, uint32_t timeScale, uint64_t duration, uint32_t nextTrackID) {
  return box("mvhd", {fullbox(1, 0), u64(creationTime), u64(creationTime), u32(timeScale), u64(duration),
                      u32(0x00010000), u16(0x0100), zeros(10), zeros(36), zeros(24), u32(nextTrackID)});
}

// Width and height are 16.16 fixed point, hence the shifts. They stay 640 by 480 whatever size the
// sample entry of the track has.
inline Bytes tkhd(uint32_t trackID) {
  return box("tkhd", {fullbox(0, 3), u32(0), u32(0), u32(trackID), u32(0), u32(1800), zeros(8), u16(0), u16(0),
                      u16(0), u16(0), zeros(36), u32(640u << 16), u32(480u << 16)});
}

inline Bytes mdhd(uint32_t timeScale = 600, uint32_t duration = 1800) {
  return box("mdhd", {fullbox(0, 0), u32(0), u32(0), u32(timeScale), u32(duration), u16(0x55C4), u16(0)});
}

inline Bytes hdlr(std::string_view componentType, std::string_view subtype,
                  std::string_view manufacturer = std::string_view("\0\0\0\0", 4)) {
  return box("hdlr", {fullbox(0, 0), text(componentType), text(subtype), text(manufacturer), u32(0), u32(0), u8(0)});
}

inline Bytes vmhd() { return box("vmhd", {fullbox(0, 1), u16(0), u16(0), u16(0), u16(0)}); }
inline Bytes smhd() { return box("smhd", {fullbox(0, 0), u16(0), u16(0)}); }

// A video sample entry of 86 bytes, compressor name empty.
inline Bytes videoEntry(std::string_view format, uint16_t width, uint16_t height, std::string_view vendor = "appl") {
  return box(format, {zeros(6), u16(1), u16(0), u16(0), text(vendor), u32(0), u32(0), u16(width), u16(height),
                      u32(72u << 16), u32(72u << 16), u32(0), u16(1), zeros(32), u16(24), u16(0xFFFF)});
}

// A version-0 sound sample entry of 36 bytes.
inline Bytes soundEntry(std::string_view format, uint16_t channels, uint16_t sampleSize, uint32_t sampleRate) {
  return box(format, {zeros(6), u16(1), u16(0), u16(0), zeros(4), u16(channels), u16(sampleSize), u16(0), u16(0),
                      u32(sampleRate << 16)});
}

// A timecode sample entry of 36 bytes (34 plus the padding ffmpeg writes).
inline Bytes timecodeEntry(uint32_t timeScale, uint32_t frameDuration, uint8_t frames) {
  return box("tmcd", {zeros(6), u16(1), zeros(4), u32(0), u32(timeScale), u32(frameDuration), u8(frames), zeros(3)});
}

// The count is separate from the list so that the two can disagree.
inline Bytes stsd(uint32_t entryCount, std::initializer_list<Bytes> entries) {
  return box("stsd", {fullbox(0, 0), u32(entryCount), cat(entries)});
}

// Sample tables with one entry each and sound values.
inline Bytes stts(uint32_t count = 1, uint32_t duration = 1) {
  return box("stts", {fullbox(0, 0), u32(1), u32(count), u32(duration)});
}
// Each entry has 12 bytes: the first chunk, one sample per chunk and the description ID. The first
// chunks are written as given, in order or not.
inline Bytes stsc(std::initializer_list<uint32_t> firstChunks, uint32_t descriptionID = 1) {
  Bytes entries;
  for (uint32_t first : firstChunks) entries = cat({entries, u32(first), u32(1), u32(descriptionID)});
  return box("stsc", {fullbox(0, 0), u32(static_cast<uint32_t>(firstChunks.size())), entries});
}
// A fixed sample size goes with an empty list, as in stsz(512, {}), which writes a count of 0. A
// size of 0 means that the sizes are in the table.
inline Bytes stsz(uint32_t sampleSize, std::initializer_list<uint32_t> sizes) {
  Bytes entries;
  for (uint32_t size : sizes) entries = cat({entries, u32(size)});
  return box("stsz", {fullbox(0, 0), u32(sampleSize), u32(static_cast<uint32_t>(sizes.size())), entries});
}
inline Bytes stco(std::initializer_list<uint32_t> offsets) {
  Bytes entries;
  for (uint32_t offset : offsets) entries = cat({entries, u32(offset)});
  return box("stco", {fullbox(0, 0), u32(static_cast<uint32_t>(offsets.size())), entries});
}

// A track whose sample table holds `stsdBox` and `tables`.
inline Bytes track(uint32_t trackID, std::string_view subtype, const Bytes& mediaHeader, const Bytes& stsdBox,
                   const Bytes& tables = {}) {
  return box("trak", {tkhd(trackID),
                      box("mdia", {mdhd(), hdlr("mhlr", subtype),
                                   box("minf", {mediaHeader, hdlr("dhlr", "alis"),
                                                box("stbl", {stsdBox, tables})})})});
}

// One sample of 100 bytes in one chunk. The offset 48 only has to be non-zero; the tables are not
// matched to real media data.
inline Bytes videoTrack(uint32_t trackID, uint16_t width = 640, uint16_t height = 480) {
  return track(trackID, "vide", vmhd(), stsd(1, {videoEntry("avc1", width, height)}),
               cat({stts(), stsc({1}), stsz(0, {100}), stco({48})}));
}

inline Bytes ftyp() { return box("ftyp", {text("isom"), u32(0x200), text("isom")}); }
inline Bytes mdat(size_t payload = 4) { return box("mdat", zeros(payload)); }

}  // namespace movies
