#pragma once
// The filters this layer can create by class ID: one table maps each class
// ID to the GStreamer element that does the work (or, for this layer's own
// filters, to a creation function), with its merit. Intelligent connection
// walks the table by merit; a filter of merit MERIT_DO_NOT_USE or below is
// created only when asked for by class ID.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/DShow.h"

enum class FilterKind {
  Source,         // reads a file
  Demultiplexer,  // splits a stream into elementary streams
  Transform,      // one input, one output: decoders, analysis filters
  Converter,      // one input, one output that offers every format it converts to
  Parser,         // frames an elementary stream read straight from a file
  VideoRenderer,
  AudioRenderer,
  Sink,           // takes anything, renders nothing
};

using FilterCreator = std::function<HRESULT(IBaseFilter** filter)>;

struct FilterEntry {
  CLSID classId;
  std::string name;
  uint32_t merit = MERIT_DO_NOT_USE;
  FilterKind kind = FilterKind::Transform;
  // The GStreamer element factory, or empty for a filter made by `create`.
  std::string factory;
  FilterCreator create;
  // Major types its input pins are registered for; empty or MEDIATYPE_NULL: any.
  std::vector<GUID> inputTypes;
};

// Class IDs of the stock filters.
inline constexpr CLSID CLSID_AsyncReader{0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_AviSplitter{0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}};
inline constexpr CLSID CLSID_MPEG1Splitter{0x336475D0, 0x942A, 0x11CE, {0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};
inline constexpr CLSID CLSID_MPEG2Demultiplexer{0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
inline constexpr CLSID CLSID_WAVEParser{0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
inline constexpr CLSID CLSID_DVSplitter{0x4EB31670, 0x9FC6, 0x11CF, {0xAF, 0x6E, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
inline constexpr CLSID CLSID_MP4Splitter{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x11}};
inline constexpr CLSID CLSID_MatroskaSplitter{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x12}};
inline constexpr CLSID CLSID_MXFSplitter{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x13}};
inline constexpr CLSID CLSID_MjpegDec{0x301056D0, 0x6DFF, 0x11D2, {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID CLSID_DVVideoCodec{0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
inline constexpr CLSID CLSID_CMpegVideoCodec{0xFEB50740, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
inline constexpr CLSID CLSID_CMpegAudioCodec{0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
inline constexpr CLSID CLSID_H264Decoder{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x21}};
inline constexpr CLSID CLSID_AACDecoder{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x22}};
inline constexpr CLSID CLSID_AC3Decoder{0x6A8F4F0E, 0x3D7B, 0x4C5E, {0x9B, 0x21, 0x5E, 0x0C, 0x41, 0x7A, 0x90, 0x23}};
inline constexpr CLSID CLSID_Colour{0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr CLSID CLSID_ACMWrapper{0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr CLSID CLSID_VideoRenderer{0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr CLSID CLSID_DSoundRender{0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr CLSID CLSID_Dump{0x36A5F770, 0xFE4C, 0x11CE, {0xA8, 0xED, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};

// Creates the filter registered under `classId`: from the in-memory table,
// else through COM from the in-process server registered for the class
// (FilterLibrary.h). CLASS_E_CLASSNOTAVAILABLE for an unknown class or a
// missing GStreamer element; the COM layer's answer where a registered
// server cannot serve (CO_E_NOTINITIALIZED on a thread without COM).
HRESULT CreateFilter(const CLSID& classId, IBaseFilter** filter);

// The class ID of an installed GStreamer element that no stock filter wraps,
// derived from its factory name alone: the same in every process and run.
CLSID InstalledFilterClassId(const std::string& factory);

// Adds (or replaces) a filter of this layer's own; E_INVALIDARG without a
// factory or creation function.
HRESULT RegisterFilter(FilterEntry entry);
HRESULT UnregisterFilter(const CLSID& classId);

// The filters intelligent connection may pick, highest merit first: the
// stock filters, those registered in memory, every installed GStreamer
// decoder and demultiplexer of rank marginal or higher (FilterRegistry.cpp),
// and the filters the filter libraries registered with their filter data.
std::vector<FilterEntry> FiltersByMerit();
// The in-memory entry, else the one a filter library registered.
std::optional<FilterEntry> FindFilterEntry(const CLSID& classId);
