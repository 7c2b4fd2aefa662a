// The two filter libraries as the playback validator uses them: registered
// by their own exports, created by class ID through a graph of a real clip,
// and read through the filter object.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "DShowTestSupport.h"
#include "PrivateClassStore.h"
#include "RegistrySnapshot.h"
#include "StreamControlTestSupport.h"
#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"
#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"
#include "platform/Registry.h"
#include "platform/com/ClassRegistration.h"

namespace {

struct TFilterLibrary {
  const char* path;
  CLSID classId;
  const char* name;
};

const TFilterLibrary kVideo{VX_VIDEO_FILTER_LIBRARY, CLSID_VXVideoStreamControlFilter, "VX Video Stream Control Filter"};
const TFilterLibrary kAudio{VX_AUDIO_FILTER_LIBRARY, CLSID_VXAudioStreamControlFilter, "VX Audio Stream Control Filter"};

// A private settings store with both filter libraries registered, and COM
// initialised on the test thread.
class StreamControlGraph : public PrivateClassStore {
 protected:
  void SetUp() override {
    PrivateClassStore::SetUp();
    for (const TFilterLibrary* library : {&kVideo, &kAudio}) {
      ASSERT_EQ(CallExport(library->path, "DllRegisterServer"), S_OK) << library->path;
    }
  }
};

std::wstring FilterClipPath(const std::string& file) {
  const std::string path = std::string(VX_FILTERS_TEST_DATA) + "/" + file;
  return std::wstring(path.begin(), path.end());
}

// Source, the container's demultiplexer and the filter, created by class ID
// through the graph layer, on the first stream it takes: intelligent
// connection adds the parser, decoder and converter it needs in between and
// the renderer behind it, as the playback validator's graph builder does.
ComPtr<IBaseFilter> AnalysisGraph(IGraphBuilder* graph, const std::wstring& clip, const CLSID& demultiplexer,
                                  const TFilterLibrary& library) {
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(graph->AddSourceFilter(clip.c_str(), L"Source", source.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IBaseFilter> demux = AddFilter(graph, demultiplexer);
  EXPECT_EQ(graph->ConnectDirect(First(source.Get(), PINDIR_OUTPUT).Get(), First(demux.Get(), PINDIR_INPUT).Get(),
                                 nullptr),
            S_OK);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(DShowCreateInstance(library.classId, IBaseFilter::kIID,
                                reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
            S_OK);
  if (!filter) return {};
  EXPECT_EQ(graph->AddFilter(filter.Get(), L"Analyze Filter"), S_OK);
  ComPtr<IPin> input = First(filter.Get(), PINDIR_INPUT);
  bool connected = false;
  for (const ComPtr<IPin>& stream : PinsOf(demux.Get(), PINDIR_OUTPUT)) {
    if ((connected = SUCCEEDED(graph->Connect(stream.Get(), input.Get())))) break;
  }
  EXPECT_TRUE(connected);
  EXPECT_EQ(graph->Render(First(filter.Get(), PINDIR_OUTPUT).Get()), S_OK);
  return filter;
}

// The read interface of a filter made by the library: the filter object itself.
IVXStreamControlInterface* Reader(IBaseFilter* filter, const TFilterLibrary& library) {
  if (library.classId == CLSID_VXVideoStreamControlFilter) {
    return static_cast<CVXVideoStreamControlFilter*>(filter);
  }
  return static_cast<CVXAudioStreamControlFilter*>(filter);
}

TEST_F(StreamControlGraph, EachLibraryRegistersServesAndUnregistersItsFilter) {
  for (const TFilterLibrary* library : {&kVideo, &kAudio}) {
    void* handle = dlopen(library->path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto* canUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateFilter(library->classId, filter.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(ClassOf(filter.Get()), library->classId);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a filter of the library lives";
    filter = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);
    dlclose(handle);

    const std::string classKey = "Software\\Classes\\CLSID\\" + GuidToString(library->classId);
    std::string text;
    ASSERT_EQ(TRegistryStore::CurrentUser().ReadString(classKey, "", text), TRegistryRead::Ok);
    EXPECT_EQ(text, library->name);
    ASSERT_EQ(vxcom::ReadClassServer(library->classId, "InprocServer32", text), S_OK);
    EXPECT_EQ(text, library->path);
    ASSERT_EQ(TRegistryStore::CurrentUser().ReadString(classKey + "\\InprocServer32", "ThreadingModel", text),
              TRegistryRead::Ok);
    EXPECT_EQ(text, "Both");
    const std::optional<FilterEntry> entry = FindFilterEntry(library->classId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, library->name);
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE) << "intelligent connection never picks it";
    EXPECT_EQ(entry->inputTypes, std::vector<GUID>{MEDIATYPE_NULL});

    ASSERT_EQ(CallExport(library->path, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists(classKey));
    EXPECT_FALSE(FindFilterEntry(library->classId));
  }
}

// IAMovieSetup of a filter the library made does for that filter what the
// library's exports do: Unregister removes exactly what DllRegisterServer
// wrote, Register writes it again.
TEST_F(StreamControlGraph, EachFilterRegistersAndUnregistersItselfThroughIAMovieSetup) {
  const std::set<std::string> registered = RegistrySnapshot();
  for (const TFilterLibrary* library : {&kVideo, &kAudio}) {
    SCOPED_TRACE(library->name);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateFilter(library->classId, filter.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter.As(setup), S_OK);
    ASSERT_EQ(setup->Unregister(), S_OK);
    EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists("Software\\Classes\\CLSID\\" + GuidToString(library->classId)));
    EXPECT_FALSE(FindFilterEntry(library->classId));
    ASSERT_EQ(setup->Register(), S_OK);
    EXPECT_EQ(RegistrySnapshot(), registered);
  }
}

using Records = std::vector<TimeStampDiscontinuity>;

struct ClipCase {
  const char* clip;
  bool filtersData;  // a clip of these tests, else one of the graph layer's
  CLSID demultiplexer;
  const TFilterLibrary* library;
  Records records;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.clip << (c.library == &kVideo ? " video" : " audio"); }

class Clips : public StreamControlGraph, public testing::WithParamInterface<ClipCase> {};

TEST_P(Clips, RecordWhereTheClipsTimeStampsBreak) {
  const ClipCase& c = GetParam();
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> filter = AnalysisGraph(graph.Get(), c.filtersData ? FilterClipPath(c.clip) : ClipPath(c.clip),
                                             c.demultiplexer, *c.library);
  ASSERT_TRUE(filter);
  PlayToTheEnd(graph.Get());

  IVXStreamControlInterface* reader = Reader(filter.Get(), *c.library);
  EXPECT_EQ(EndOfStreamFlag(reader), 1);
  EXPECT_EQ(FirstTimes(reader).result, S_OK);
  EXPECT_EQ(Drain(reader), c.records);
}

// Clean clips have no record; a clip with a dropped frame has one, at the
// frame after the gap (10 frames a second, 25 for TS; frame 10 missing).
INSTANTIATE_TEST_SUITE_P(
    Table, Clips,
    testing::Values(ClipCase{"mp4-h264-aac.mp4", false, CLSID_MP4Splitter, &kVideo, {}},
                    ClipCase{"clean.mkv", true, CLSID_MatroskaSplitter, &kVideo, {}},
                    ClipCase{"clean.ts", true, CLSID_MPEG2Demultiplexer, &kVideo, {}},
                    ClipCase{"dropped-frame.mp4", false, CLSID_MP4Splitter, &kVideo,
                             {{11000000, 12000000, 9000000, 10000000}}},
                    ClipCase{"dropped-frame.mkv", true, CLSID_MatroskaSplitter, &kVideo,
                             {{11000000, 12000000, 9000000, 10000000}}},
                    ClipCase{"dropped-frame.ts", true, CLSID_MPEG2Demultiplexer, &kVideo,
                             {{4400000, 4800000, 3600000, 4000000}}},
                    // Its video starts 8 ms after its audio.
                    ClipCase{"mkv-h264-ac3.mkv", false, CLSID_MatroskaSplitter, &kVideo, {{80000, 1080000, 0, 0}}},
                    ClipCase{"wav-pcm.wav", false, CLSID_WAVEParser, &kAudio, {}},
                    ClipCase{"avi-mjpeg-pcm.avi", false, CLSID_AviSplitter, &kAudio, {}},
                    ClipCase{"mp4-h264-aac.mp4", false, CLSID_MP4Splitter, &kAudio, {}}));

TEST_F(StreamControlGraph, RecordsAreReadWhileTheStreamPlays) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> filter =
      AnalysisGraph(graph.Get(), FilterClipPath("dropped-frame.mkv"), CLSID_MatroskaSplitter, kVideo);
  ASSERT_TRUE(filter);
  IVXStreamControlInterface* reader = Reader(filter.Get(), kVideo);
  std::atomic<bool> done{false};
  Records read;
  std::thread poller([&] {
    while (!done) {
      for (const TimeStampDiscontinuity& record : Drain(reader)) read.push_back(record);
      REFERENCE_TIME start = 0;
      REFERENCE_TIME end = 0;
      reader->GetLastSampleTimes(&start, &end);
      EXPECT_LE(start, end);
    }
  });
  PlayToTheEnd(graph.Get());
  done = true;
  poller.join();
  for (const TimeStampDiscontinuity& record : Drain(reader)) read.push_back(record);
  EXPECT_EQ(read, (Records{{11000000, 12000000, 9000000, 10000000}}));
}

struct QualityCase {
  const char* clip;
  CLSID demultiplexer;
  const TFilterLibrary* library;
  bool reachesUpstream;
};

class QualityMessages : public StreamControlGraph, public testing::WithParamInterface<QualityCase> {};

GstPadProbeReturn CountQos(GstPad*, GstPadProbeInfo* info, gpointer count) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_QOS) ++*static_cast<int*>(count);
  return GST_PAD_PROBE_OK;
}

TEST_P(QualityMessages, StopAtTheVideoFilterAndPassTheAudioFilter) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> filter =
      AnalysisGraph(graph.Get(), ClipPath(GetParam().clip), GetParam().demultiplexer, *GetParam().library);
  ASSERT_TRUE(filter);
  ComPtr<IMediaControl> control = As<IMediaControl>(graph);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  ASSERT_EQ(control->GetState(5000, &state), S_OK);

  ComPtr<IPin> upstream;
  ASSERT_EQ(First(filter.Get(), PINDIR_INPUT)->ConnectedTo(upstream.ReleaseAndGetAddressOf()), S_OK);
  int reached = 0;
  GstPad* upstreamPad = AsGstPin(upstream.Get())->Pad();
  const gulong probe = gst_pad_add_probe(upstreamPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, CountQos, &reached, nullptr);
  GstPad* output = AsGstPin(First(filter.Get(), PINDIR_OUTPUT).Get())->Pad();
  gst_pad_send_event(output, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.9, 20 * GST_MSECOND, GST_SECOND));
  gst_pad_remove_probe(upstreamPad, probe);
  EXPECT_EQ(reached, GetParam().reachesUpstream ? 1 : 0);
  ASSERT_EQ(control->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, QualityMessages,
                         testing::Values(QualityCase{"mp4-h264-aac.mp4", CLSID_MP4Splitter, &kVideo, false},
                                         QualityCase{"wav-pcm.wav", CLSID_WAVEParser, &kAudio, true}));

// A video filter keeps no frame duration from an earlier connection: once
// its input is disconnected, a connection with a format without one checks
// no durations.
TEST_F(StreamControlGraph, DisconnectingTheVideoFilterForgetsTheFrameDuration) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> filter = AnalysisGraph(graph.Get(), ClipPath("mp4-h264-aac.mp4"), CLSID_MP4Splitter, kVideo);
  ASSERT_TRUE(filter);
  auto* video = static_cast<CVXVideoStreamControlFilter*>(filter.Get());
  video->StartStreaming();
  Feed(video, {Stamped(0, 333333)});
  ASSERT_EQ(Drain(video).size(), 1u) << "connected at 10 frames a second";

  ComPtr<IPin> input = First(filter.Get(), PINDIR_INPUT);
  ComPtr<IPin> upstream;
  ASSERT_EQ(input->ConnectedTo(upstream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(graph->Disconnect(upstream.Get()), S_OK);
  ASSERT_EQ(graph->Disconnect(input.Get()), S_OK);
  AM_MEDIA_TYPE withoutDuration = MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_None, 0);
  ASSERT_EQ(ConnectInput(video, withoutDuration), S_OK);
  FreeMediaType(withoutDuration);
  video->StartStreaming();
  Feed(video, {Stamped(0, 333333)});
  EXPECT_TRUE(Drain(video).empty());
}

}  // namespace
