#pragma once
// The validator's container codes and its filter-type table: one row per
// preference list, with the media subtypes that select it. The list manager
// walks the table for its list codes; the pin processing walks it to choose
// a decoder list for a stream.

#include <cstdint>
#include <span>

#include "platform/Guid.h"

// Container of a file, as DetectFileType finds it.
enum FileType : int32_t {
  FT_UNKNOWN = -1,
  FT_AVI = 0,
  FT_UNUSED = 1,  // has a demultiplexer list, never detected
  FT_PS = 2,
  FT_TS = 3,
  FT_MP4 = 4,
  FT_MXF = 5,
  FT_MKV = 6,
  FT_WAV = 7,
};

enum class FilterListKind { Demultiplexer, VideoDecoder, AudioDecoder, VideoRenderer, AudioRenderer };

struct FilterTypeRow {
  uint32_t code;  // the FilterType a client passes
  FilterListKind kind;
  // Decoder rows: the subtypes that select the list, in their test order.
  std::span<const GUID> subtypes;
};

inline constexpr uint32_t kVideoRendererList = 301;
inline constexpr uint32_t kAudioRendererList = 401;

// Every list, in storage order.
std::span<const FilterTypeRow> FilterTypeTable();

// The demultiplexer list consulted for a detected container.
constexpr uint32_t DemultiplexerListFor(FileType type) { return static_cast<uint32_t>(type) + 1; }

// The first decoder row of `kind` (VideoDecoder or AudioDecoder) whose
// subtypes hold `subtype`, in table order; null when none does.
const FilterTypeRow* FindDecoderRow(FilterListKind kind, const GUID& subtype);
