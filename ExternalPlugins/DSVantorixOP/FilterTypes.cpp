#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/dshow/CodecTable.h"

namespace {

using enum FilterListKind;

// The decoder lists' subtypes are those of the codec table's rows that
// name the list, in the table's order (which of them are uncompressed is
// the codec table's too).
struct ListRow {
  uint32_t code;
  FilterListKind kind;
};

constexpr std::array<ListRow, 29> kLists{{
    {1, Demultiplexer},
    {2, Demultiplexer},
    {3, Demultiplexer},
    {4, Demultiplexer},
    {5, Demultiplexer},
    {6, Demultiplexer},
    {7, Demultiplexer},
    {8, Demultiplexer},
    {101, VideoDecoder},
    {102, VideoDecoder},
    {103, VideoDecoder},
    {104, VideoDecoder},
    {105, VideoDecoder},
    {106, VideoDecoder},
    {107, VideoDecoder},
    {108, VideoDecoder},
    {109, VideoDecoder},
    {110, VideoDecoder},
    {111, VideoDecoder},
    {112, VideoDecoder},
    {113, VideoDecoder},
    {201, AudioDecoder},
    {202, AudioDecoder},
    {203, AudioDecoder},
    {204, AudioDecoder},
    {205, AudioDecoder},
    {206, AudioDecoder},
    {kVideoRendererList, VideoRenderer},
    {kAudioRendererList, AudioRenderer},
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
      rows[i] = FilterTypeRow{kLists[i].code, kLists[i].kind, subtypes[i]};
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
