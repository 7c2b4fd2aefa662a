/*
 * Keeps the process-wide table of filters that can be found by class ID, and builds a filter when
 * one is asked for. A creation request looks first through the stock and registered entries, then
 * through entries generated from GStreamer's installed elements, and last goes to the filter
 * libraries. An entry with a creation function is built by that function; one without gets a
 * GStreamer element wrapped in a demultiplexer or element filter. Lookups, registrations and the
 * merit listing share one registry object behind one mutex, and results are copies, so callers use
 * them without the lock.
 */
#include "platform/dshow/FilterRegistry.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>

#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/DemuxFilter.h"
#include "platform/dshow/FilterLibrary.h"
#include "platform/dshow/StockFilters.h"

namespace {

// Wraps a filter class that needs no constructor arguments as a creation function for the table.
// It writes through the pointer unchecked; CreateFilter has already refused a null one.
template <class Filter>
FilterCreator Make() {
  return [](IBaseFilter** filter) {
    *filter = NewFilter<Filter>();
    return S_OK;
  };
}

// Fields follow FilterEntry's order. A row with a creator uses it even if it also names a factory,
// as the file source does; the rest go through CreateElementFilter. Row order counts among equal
// merits, because FiltersByMerit sorts stably.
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

// GStreamer's ranks above none, into merits between MERIT_UNLIKELY and
// MERIT_NORMAL: below every stock filter, which so wins where both take a
// stream, and in the order of their ranks among themselves.
uint32_t MeritOfRank(guint rank) {
  // With the standard merits 0x400000 and 0x600000 the span is 0x1FFFFF: a rank of 256 becomes
  // 0x400100, and a rank beyond the span is capped at 0x5FFFFF, one below MERIT_NORMAL.
  constexpr uint32_t kSpan = MERIT_NORMAL - MERIT_UNLIKELY - 1;
  return MERIT_UNLIKELY + std::min<uint32_t>(rank, kSpan);
}

// The major types the factory's sink pad templates name.
std::vector<GUID> InputTypesOf(GstElementFactory* factory) {
  std::vector<GUID> types;
  // The template list belongs to the factory, so it is not freed here; the caps made from each
  // template are.
  for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item; item = item->next) {
    auto* pads = static_cast<GstStaticPadTemplate*>(item->data);
    if (pads->direction != GST_PAD_SINK) continue;
    GstCaps* caps = gst_static_pad_template_get_caps(pads);
    for (AM_MEDIA_TYPE& type : MediaTypesOf(caps)) {
      // Each major type is kept once: a decoder that takes several video formats yields one video
      // entry. The GUID is copied, so the media type can be freed right after.
      if (std::find(types.begin(), types.end(), type.majortype) == types.end()) types.push_back(type.majortype);
      FreeMediaType(type);
    }
    gst_caps_unref(caps);
  }
  return types;
}

// Every installed decoder, demultiplexer and parser of rank marginal or
// higher that no stock filter wraps, under a class ID derived from its
// factory name. A parser frames an elementary stream that a file holds
// alone (MP3, FLAC) for its decoder, as a demultiplexer's streams are.
// Elements that need a device of their own are left out: without it they
// fail only once data flows.
std::vector<FilterEntry> InstalledEntries(const std::vector<FilterEntry>& stock) {
  std::vector<FilterEntry> entries;
  const auto add = [&](GstElementFactoryListType type, FilterKind kind) {
    GList* factories = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
    for (const GList* item = factories; item; item = item->next) {
      auto* factory = static_cast<GstElementFactory*>(item->data);
      const std::string name = GST_OBJECT_NAME(factory);
      // Looks through the stock table and through what earlier calls added, since one element can
      // appear in more than one of the lists below.
      const auto named = [&](const FilterEntry& entry) { return entry.factory == name; };
      const bool wrapped = std::any_of(stock.begin(), stock.end(), named) || std::any_of(entries.begin(), entries.end(), named);
      if (wrapped || gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_HARDWARE)) continue;
      const char* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
      entries.push_back({InstalledFilterClassId(name), longName ? longName : name,
                         MeritOfRank(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory))), kind, name, {},
                         InputTypesOf(factory)});
    }
    // Drops the list and its references to the factories; the entries hold only copied strings and
    // values.
    gst_plugin_feature_list_free(factories);
  };
  // The order decides the kind of an element that fits several lists: one that is both decoder and
  // parser is entered as a Transform.
  add(GST_ELEMENT_FACTORY_TYPE_DECODER, FilterKind::Transform);
  add(GST_ELEMENT_FACTORY_TYPE_DEMUXER, FilterKind::Demultiplexer);
  add(GST_ELEMENT_FACTORY_TYPE_PARSER, FilterKind::Parser);
  return entries;
}

// The mutex guards all other members.
struct Registry {
  std::mutex mutex;
  std::vector<FilterEntry> entries = StockEntries();
  // GStreamer's registry does not change while the process runs: read once.
  std::vector<FilterEntry> installed;
  bool installedRead = false;
};

// Built at the first call; the language makes threads arriving together wait for that one
// construction.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// A filter over a GStreamer element of the entry's factory.
HRESULT CreateElementFilter(const FilterEntry& entry, IBaseFilter** filter) {
  // The new element carries a floating reference, which the CGstFilter constructor takes over.
  // Null means that no such factory is installed, or that it could not make an element.
  GstElement* element = gst_element_factory_make(entry.factory.c_str(), nullptr);
  if (!element) return CLASS_E_CLASSNOTAVAILABLE;
  if (entry.kind == FilterKind::Demultiplexer) {
    *filter = NewFilter<CDemuxFilter>(entry.classId, element);
    return S_OK;
  }
  *filter = NewFilter<CElementFilter>(entry.classId, element, entry.kind == FilterKind::Converter);
  return S_OK;
}

// The installed entries, read at the first call (the lock held).
const std::vector<FilterEntry>& Installed(Registry& registry) {
  if (!registry.installedRead) {
    // GStreamer has to be initialised before its element registry can be listed.
    EnsureGStreamer();
    // Compares with a fresh stock table instead of registry.entries, so what was registered or
    // unregistered before the first call does not change the list. Unregistering a stock filter
    // therefore does not bring its element back under an installed class ID.
    registry.installed = InstalledEntries(StockEntries());
    // A flag of its own, because an empty list is a valid result that should not be read again.
    registry.installedRead = true;
  }
  return registry.installed;
}

std::optional<FilterEntry> FindInMemoryEntry(const CLSID& classId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // The registered table comes first, so a registered entry hides an installed one of the same
  // class ID. Even a lookup of a stock filter triggers the one-time read of the installed
  // elements.
  const std::vector<FilterEntry>* const tables[] = {&registry.entries, &Installed(registry)};
  for (const std::vector<FilterEntry>* entries : tables) {
    for (const FilterEntry& entry : *entries) {
      if (entry.classId == classId) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

// The prefix is part of the name the ID is derived from; changing it would change the class ID of
// every installed element.
CLSID InstalledFilterClassId(const std::string& factory) { return NameBasedGuid("gstreamer-element:" + factory); }

HRESULT CreateFilter(const CLSID& classId, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  EnsureGStreamer();
  const std::optional<FilterEntry> entry = FindInMemoryEntry(classId);
  if (!entry) return vxdshow::CreateRegisteredFilter(classId, filter);
  // The entry is a copy and the lock is already released, so a creation function may itself use
  // the registry.
  if (entry->create) return entry->create(filter);
  return CreateElementFilter(*entry, filter);
}

HRESULT RegisterFilter(FilterEntry entry) {
  if (entry.factory.empty() && !entry.create) return E_INVALIDARG;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto& entries = registry.entries;
  // Removing the old entry before appending moves a replaced filter to the end of the table,
  // behind others of equal merit. This has to precede the move below, since the predicate reads
  // entry.classId.
  std::erase_if(entries, [&](const FilterEntry& known) { return known.classId == entry.classId; });
  entries.push_back(std::move(entry));
  return S_OK;
}

// Works on stock filters as well as registered ones, but leaves installed elements and filter
// libraries alone. S_FALSE means nothing had this class ID.
HRESULT UnregisterFilter(const CLSID& classId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return std::erase_if(registry.entries, [&](const FilterEntry& known) { return known.classId == classId; }) ? S_OK
                                                                                                            : S_FALSE;
}

// Searches in the same order as CreateFilter, so the entry describes the filter that creation
// would pick.
std::optional<FilterEntry> FindFilterEntry(const CLSID& classId) {
  std::optional<FilterEntry> entry = FindInMemoryEntry(classId);
  return entry ? entry : vxdshow::RegisteredFilterEntry(classId);
}

std::vector<FilterEntry> FiltersByMerit() {
  Registry& registry = TheRegistry();
  std::vector<FilterEntry> candidates;
  {
    // The lock covers only the copying; the filter libraries are read after it is released.
    std::lock_guard lock(registry.mutex);
    const std::vector<FilterEntry>* const tables[] = {&registry.entries, &Installed(registry)};
    for (const std::vector<FilterEntry>* entries : tables) {
      for (const FilterEntry& entry : *entries) {
        if (entry.merit > MERIT_DO_NOT_USE) candidates.push_back(entry);
      }
    }
  }
  // What the filter libraries registered (read anew: a library may register meanwhile).
  for (FilterEntry& entry : vxdshow::RegisteredFilterEntries()) {
    // An in-memory candidate takes precedence over a library's entry of the same class ID.
    const bool known = std::any_of(candidates.begin(), candidates.end(),
                                   [&](const FilterEntry& candidate) { return candidate.classId == entry.classId; });
    if (!known && entry.merit > MERIT_DO_NOT_USE) candidates.push_back(std::move(entry));
  }
  // Stable, so equal merits keep the order of collection: stock and registered filters, installed
  // elements, then library filters. The H.264 and AAC decoders, both MERIT_NORMAL, stay in table
  // order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FilterEntry& a, const FilterEntry& b) { return a.merit > b.merit; });
  return candidates;
}
