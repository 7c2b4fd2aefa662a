#include "platform/dshow/FilterRegistry.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>

#include "platform/dshow/DemuxFilter.h"
#include "platform/dshow/FilterLibrary.h"
#include "platform/dshow/StockFilters.h"

namespace {

template <class Filter>
FilterCreator Make() {
  return [](IBaseFilter** filter) {
    *filter = NewFilter<Filter>();
    return S_OK;
  };
}

std::vector<FilterEntry> StockEntries() {
  using K = FilterKind;
  return {
      {CLSID_AsyncReader, "File Source (Async.)", MERIT_UNLIKELY, K::Source, "filesrc", Make<CAsyncReader>(), {}},
      {CLSID_AviSplitter, "AVI Splitter", MERIT_NORMAL, K::Demultiplexer, "avidemux", {}, {}},
      {CLSID_MPEG1Splitter, "MPEG-I Stream Splitter", MERIT_NORMAL, K::Demultiplexer, "mpegpsdemux", {}, {}},
      {CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer", MERIT_NORMAL, K::Demultiplexer, "tsdemux", {}, {}},
      {CLSID_WAVEParser, "Wave Parser", MERIT_NORMAL, K::Demultiplexer, "wavparse", {}, {}},
      {CLSID_DVSplitter, "DV Splitter", MERIT_NORMAL, K::Demultiplexer, "dvdemux", {}, {}},
      {CLSID_MP4Splitter, "MP4 Splitter", MERIT_NORMAL, K::Demultiplexer, "qtdemux", {}, {}},
      {CLSID_MatroskaSplitter, "Matroska Splitter", MERIT_NORMAL, K::Demultiplexer, "matroskademux", {}, {}},
      {CLSID_MXFSplitter, "MXF Splitter", MERIT_NORMAL, K::Demultiplexer, "mxfdemux", {}, {}},
      {CLSID_MjpegDec, "MJPEG Decompressor", MERIT_NORMAL, K::Transform, "jpegdec", {}, {}},
      {CLSID_DVVideoCodec, "DV Video Decoder", MERIT_NORMAL, K::Transform, "avdec_dvvideo", {}, {}},
      {CLSID_CMpegVideoCodec, "MPEG Video Decoder", MERIT_NORMAL, K::Transform, "avdec_mpeg2video", {}, {}},
      {CLSID_CMpegAudioCodec, "MPEG Audio Decoder", MERIT_NORMAL, K::Transform, "avdec_mp2float", {}, {}},
      {CLSID_H264Decoder, "H.264 Video Decoder", MERIT_NORMAL, K::Transform, "avdec_h264", {}, {}},
      {CLSID_AACDecoder, "AAC Audio Decoder", MERIT_NORMAL, K::Transform, "avdec_aac", {}, {}},
      {CLSID_AC3Decoder, "AC-3 Audio Decoder", MERIT_NORMAL, K::Transform, "avdec_ac3", {}, {}},
      {CLSID_Colour, "Color Space Converter", MERIT_NORMAL, K::Converter, "videoconvert", {}, {}},
      {CLSID_ACMWrapper, "ACM Wrapper", MERIT_NORMAL, K::Converter, "audioconvert", {}, {}},
      {CLSID_VideoRenderer, "Video Renderer", MERIT_PREFERRED, K::VideoRenderer, {}, Make<CVideoRenderer>(), {}},
      {CLSID_DSoundRender, "Audio Renderer", MERIT_PREFERRED, K::AudioRenderer, {}, Make<CAudioRenderer>(), {}},
      {CLSID_Dump, "Dump", MERIT_DO_NOT_USE, K::Sink, {}, Make<CDumpFilter>(), {}},
  };
}

struct Registry {
  std::mutex mutex;
  std::vector<FilterEntry> entries = StockEntries();
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// A filter over a GStreamer element of the entry's factory.
HRESULT CreateElementFilter(const FilterEntry& entry, IBaseFilter** filter) {
  GstElement* element = gst_element_factory_make(entry.factory.c_str(), nullptr);
  if (!element) return CLASS_E_CLASSNOTAVAILABLE;
  if (entry.kind == FilterKind::Demultiplexer) {
    *filter = NewFilter<CDemuxFilter>(entry.classId, element);
    return S_OK;
  }
  *filter = NewFilter<CElementFilter>(entry.classId, element, entry.kind == FilterKind::Converter);
  return S_OK;
}

std::optional<FilterEntry> FindInMemoryEntry(const CLSID& classId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const FilterEntry& entry : registry.entries) {
    if (entry.classId == classId) return entry;
  }
  return std::nullopt;
}

}  // namespace

HRESULT CreateFilter(const CLSID& classId, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  EnsureGStreamer();
  const std::optional<FilterEntry> entry = FindInMemoryEntry(classId);
  if (!entry) return vxdshow::CreateRegisteredFilter(classId, filter);
  if (entry->create) return entry->create(filter);
  return CreateElementFilter(*entry, filter);
}

HRESULT RegisterFilter(FilterEntry entry) {
  if (entry.factory.empty() && !entry.create) return E_INVALIDARG;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto& entries = registry.entries;
  std::erase_if(entries, [&](const FilterEntry& known) { return known.classId == entry.classId; });
  entries.push_back(std::move(entry));
  return S_OK;
}

HRESULT UnregisterFilter(const CLSID& classId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return std::erase_if(registry.entries, [&](const FilterEntry& known) { return known.classId == classId; }) ? S_OK
                                                                                                            : S_FALSE;
}

std::optional<FilterEntry> FindFilterEntry(const CLSID& classId) {
  std::optional<FilterEntry> entry = FindInMemoryEntry(classId);
  return entry ? entry : vxdshow::RegisteredFilterEntry(classId);
}

std::vector<FilterEntry> FiltersByMerit() {
  Registry& registry = TheRegistry();
  std::vector<FilterEntry> candidates;
  {
    std::lock_guard lock(registry.mutex);
    for (const FilterEntry& entry : registry.entries) {
      if (entry.merit > MERIT_DO_NOT_USE) candidates.push_back(entry);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FilterEntry& a, const FilterEntry& b) { return a.merit > b.merit; });
  return candidates;
}
