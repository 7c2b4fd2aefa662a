#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/dshow/CodecTable.h"

namespace {

using enum FilterListKind;

// The decoder lists' subtypes are those of the codec table's rows that
// name the list, in the table's order; the rest is whether the list's
// streams are uncompressed.
struct ListRow {
  uint32_t code;
  FilterListKind kind;
  bool raw;
};

constexpr std::array<ListRow, 29> kLists{{
    {1, Demultiplexer, false},
    {2, Demultiplexer, false},
    {3, Demultiplexer, false},
    {4, Demultiplexer, false},
    {5, Demultiplexer, false},
    {6, Demultiplexer, false},
    {7, Demultiplexer, false},
    {8, Demultiplexer, false},
    {101, VideoDecoder, true},
    {102, VideoDecoder, false},
    {103, VideoDecoder, false},
    {104, VideoDecoder, false},
    {105, VideoDecoder, false},
    {106, VideoDecoder, false},
    {107, VideoDecoder, false},
    {108, VideoDecoder, false},
    {109, VideoDecoder, false},
    {110, VideoDecoder, false},
    {111, VideoDecoder, false},
    {112, VideoDecoder, false},
    {113, VideoDecoder, false},
    {201, AudioDecoder, true},
    {202, AudioDecoder, false},
    {203, AudioDecoder, false},
    {204, AudioDecoder, false},
    {205, AudioDecoder, false},
    {206, AudioDecoder, false},
    {kVideoRendererList, VideoRenderer, false},
    {kAudioRendererList, AudioRenderer, false},
}};

std::vector<GUID> SubtypesOfList(uint32_t code) {
  std::vector<GUID> subtypes;
  for (const CodecRow& row : CodecTable()) {
    if (row.list == code && std::ranges::find(subtypes, row.subtype) == subtypes.end()) subtypes.push_back(row.subtype);
  }
  return subtypes;
}

struct Table {
  std::array<std::vector<GUID>, kLists.size()> subtypes;
  std::array<FilterTypeRow, kLists.size()> rows;
  Table() {
    for (size_t i = 0; i < kLists.size(); ++i) {
      subtypes[i] = SubtypesOfList(kLists[i].code);
      rows[i] = FilterTypeRow{kLists[i].code, kLists[i].kind, subtypes[i], kLists[i].raw};
    }
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

std::span<const FilterTypeRow> FilterTypeTable() { return TheTable().rows; }

const FilterTypeRow* FindDecoderRow(FilterListKind kind, const GUID& subtype) {
  for (const FilterTypeRow& candidate : FilterTypeTable()) {
    if (candidate.kind == kind && std::ranges::find(candidate.subtypes, subtype) != candidate.subtypes.end())
      return &candidate;
  }
  return nullptr;
}
