// Building graphs piece by piece: a demultiplexer presents its streams once
// its input is connected; Connect picks registered filters by merit and goes
// through a converter where two pins do not agree; a listed decoder that does
// not take a stream is refused; GetState gives up after its time-out; a
// damaged file ends with an error event; Stop rewinds, and an error the
// rewind's flush brings about does not fail the graph.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "DShowTestSupport.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/TransformFilter.h"

namespace {

using std::chrono::steady_clock;

ComPtr<IBaseFilter> AddByClass(IGraphBuilder* graph, const CLSID& classId, const wchar_t* name) {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CreateFilter(classId, filter.ReleaseAndGetAddressOf()), S_OK);
  if (filter) {
    EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
  }
  return filter;
}

// The source of `clip` with the demultiplexer `demux` connected to it.
ComPtr<IBaseFilter> AddSourceAndDemux(IGraphBuilder* graph, const char* clip, const CLSID& demux) {
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(graph->AddSourceFilter(ClipPath(clip).c_str(), L"Source", source.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IBaseFilter> demultiplexer = AddByClass(graph, demux, L"Demultiplexer");
  EXPECT_EQ(graph->ConnectDirect(PinsOf(source.Get(), PINDIR_OUTPUT).at(0).Get(),
                                 PinsOf(demultiplexer.Get(), PINDIR_INPUT).at(0).Get(), nullptr),
            S_OK);
  return demultiplexer;
}

// The output pin whose first media type has `major`.
ComPtr<IPin> PinOfMajorType(IBaseFilter* filter, const GUID& major) {
  for (auto& pin : PinsOf(filter, PINDIR_OUTPUT)) {
    ComPtr<IEnumMediaTypes> types;
    pin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    AM_MEDIA_TYPE* type = nullptr;
    if (types->Next(1, &type, nullptr) != S_OK) continue;
    const bool matches = type->majortype == major;
    DeleteMediaType(type);
    if (matches) return pin;
  }
  return {};
}

TEST(DemuxPins, ArePresentedWithTheirFinalTypesOnceTheInputIsConnected) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "mp4-h264-aac.mp4", CLSID_MP4Splitter);
  ASSERT_EQ(PinsOf(demux.Get(), PINDIR_OUTPUT).size(), 2u);
  ComPtr<IPin> video = PinOfMajorType(demux.Get(), MEDIATYPE_Video);
  ASSERT_TRUE(video);
  ComPtr<IEnumMediaTypes> types;
  video->EnumMediaTypes(types.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_AVC1);
  ASSERT_EQ(type->formattype, FORMAT_VideoInfo);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 64);
  EXPECT_EQ(info->AvgTimePerFrame, 1000000) << "10 frames a second, from the parsed stream";
  DeleteMediaType(type);
  EXPECT_TRUE(PinOfMajorType(demux.Get(), MEDIATYPE_Audio));
}

TEST(DemuxPins, WaveParserAlwaysPadNeedsNoAnnouncement) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "wav-pcm.wav", CLSID_WAVEParser);
  ComPtr<IPin> audio = PinOfMajorType(demux.Get(), MEDIATYPE_Audio);
  ASSERT_TRUE(audio);
  ComPtr<IEnumMediaTypes> types;
  audio->EnumMediaTypes(types.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec, 8000u);
  DeleteMediaType(type);
}

// The installed decoder of the highest rank that takes `caps`.
std::string HighestRankedDecoder(const char* caps) {
  GstCaps* wanted = gst_caps_from_string(caps);
  GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  GList* takers = gst_element_factory_list_filter(all, wanted, GST_PAD_SINK, FALSE);
  takers = g_list_sort(takers, gst_plugin_feature_rank_compare_func);
  std::string name = takers ? GST_OBJECT_NAME(takers->data) : "";
  gst_plugin_feature_list_free(takers);
  gst_plugin_feature_list_free(all);
  gst_caps_unref(wanted);
  return name;
}

// The form the renderer's input pin is connected with: one of its own.
void ExpectARendererForm(IBaseFilter* renderer) {
  AM_MEDIA_TYPE type;
  ASSERT_EQ(PinsOf(renderer, PINDIR_INPUT).at(0)->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  const std::array forms{MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY,
                         MEDIASUBTYPE_I420,  MEDIASUBTYPE_YV12, MEDIASUBTYPE_NV12};
  EXPECT_NE(std::find(forms.begin(), forms.end(), type.subtype), forms.end()) << GuidToString(type.subtype);
  FreeMediaType(type);
}

// The DNxHR decoder gives planar 4:2:2 (Y42B), which the renderer does not take.
constexpr const char* kDnxhdCaps = "video/x-dnxhd";

TEST(Connect, GoesThroughDecoderAndColourConverterToTheRenderer) {
  EnsureGStreamer();
  const std::string dnxhd = HighestRankedDecoder(kDnxhdCaps);
  if (dnxhd.empty()) GTEST_SKIP() << "no installed plug-in decodes DNxHR";
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "mxf-dnxhr-pcm.mxf", CLSID_MXFSplitter);
  ComPtr<IBaseFilter> renderer = AddByClass(graph.Get(), CLSID_VideoRenderer, L"Render");
  ComPtr<IPin> video = PinOfMajorType(demux.Get(), MEDIATYPE_Video);
  ASSERT_TRUE(video);
  ASSERT_EQ(graph->Connect(video.Get(), PinsOf(renderer.Get(), PINDIR_INPUT).at(0).Get()), S_OK);
  EXPECT_EQ(FiltersOfClass(graph.Get(), InstalledFilterClassId(dnxhd)).size(), 1u) << dnxhd;
  EXPECT_EQ(FiltersOfClass(graph.Get(), CLSID_Colour).size(), 1u) << "the decoder gives 4:2:2 planar";
  ExpectARendererForm(renderer.Get());
}

TEST(Connect, TakesADecodersPlanarYuvStraightToTheRenderer) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "mp4-h264-aac.mp4", CLSID_MP4Splitter);
  ComPtr<IBaseFilter> renderer = AddByClass(graph.Get(), CLSID_VideoRenderer, L"Render");
  ComPtr<IPin> video = PinOfMajorType(demux.Get(), MEDIATYPE_Video);
  ASSERT_EQ(graph->Connect(video.Get(), PinsOf(renderer.Get(), PINDIR_INPUT).at(0).Get()), S_OK);
  EXPECT_EQ(FiltersOfClass(graph.Get(), CLSID_H264Decoder).size(), 1u);
  EXPECT_EQ(FiltersOfClass(graph.Get(), CLSID_Colour).size(), 0u) << "the renderer takes the decoder's I420";
  ExpectARendererForm(renderer.Get());
}

TEST(Connect, RefusesAListedDecoderThatDoesNotTakeThePin) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "mp4-h264-aac.mp4", CLSID_MP4Splitter);
  ComPtr<IBaseFilter> mjpeg = AddByClass(graph.Get(), CLSID_MjpegDec, L"Decoder");
  ComPtr<IPin> video = PinOfMajorType(demux.Get(), MEDIATYPE_Video);
  ComPtr<IPin> input = PinsOf(mjpeg.Get(), PINDIR_INPUT).at(0);
  EXPECT_EQ(graph->ConnectDirect(video.Get(), input.Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  ComPtr<IPin> connected;
  EXPECT_EQ(video->ConnectedTo(connected.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
  // The right decoder takes the same pin.
  ComPtr<IBaseFilter> h264 = AddByClass(graph.Get(), CLSID_H264Decoder, L"Decoder");
  EXPECT_EQ(graph->ConnectDirect(video.Get(), PinsOf(h264.Get(), PINDIR_INPUT).at(0).Get(), nullptr), S_OK);
  EXPECT_EQ(graph->ConnectDirect(video.Get(), input.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
}

// An in-place filter that takes the DNxHR decoder's planar 4:2:2 only, counting what passes.
class CCountingFilter final : public CTransInPlaceFilter {
 public:
  explicit CCountingFilter(const CLSID& classId) : CTransInPlaceFilter(classId) {}
  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override {
    if (!type) return E_INVALIDARG;
    return type->majortype == MEDIATYPE_Video && type->subtype == FourCCSubtype("Y42B") ? S_OK : S_FALSE;
  }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

constexpr CLSID kHighMerit{0x5B1D7C10, 0x1111, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 1}};
constexpr CLSID kLowMerit{0x5B1D7C10, 0x1111, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 2}};
constexpr CLSID kDoNotUse{0x5B1D7C10, 0x1111, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 3}};
constexpr CLSID kAudioOnly{0x5B1D7C10, 0x1111, 0x4A00, {1, 2, 3, 4, 5, 6, 7, 4}};

template <const CLSID& classId>
IBaseFilter* CreateCounting(IUnknown*, HRESULT* result) {
  *result = S_OK;
  return new CCountingFilter(classId);
}

class MeritOrder : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterFactoryTemplates(kTemplates, 4, true), S_OK); }
  void TearDown() override { RegisterFactoryTemplates(kTemplates, 4, false); }

  // The highest merit of all, but registered for audio input: never offered video.
  static constexpr AMOVIESETUP_MEDIATYPE kAudioType{&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
  static constexpr AMOVIESETUP_PIN kAudioPins[2]{
      {L"Input", 0, 0, 0, 0, &GUID_NULL, L"", 1, &kAudioType},
      {L"Output", 0, 1, 0, 0, &GUID_NULL, L"", 1, &kAudioType},
  };
  static constexpr AMOVIESETUP_FILTER kAudioOnlySetup{&kAudioOnly, L"Audio only", MERIT_PREFERRED, 2, kAudioPins};

  static constexpr AMOVIESETUP_FILTER kHighSetup{&kHighMerit, L"High", MERIT_NORMAL + 1, 0, nullptr};
  static constexpr AMOVIESETUP_FILTER kLowSetup{&kLowMerit, L"Low", MERIT_UNLIKELY, 0, nullptr};
  // Would be tried first by merit alone, were it not "do not use".
  static constexpr AMOVIESETUP_FILTER kDoNotUseSetup{&kDoNotUse, L"Never", MERIT_DO_NOT_USE, 0, nullptr};
  static constexpr CFactoryTemplate kTemplates[4]{
      {L"High", &kHighMerit, &CreateCounting<kHighMerit>, nullptr, &kHighSetup},
      {L"Low", &kLowMerit, &CreateCounting<kLowMerit>, nullptr, &kLowSetup},
      {L"Never", &kDoNotUse, &CreateCounting<kDoNotUse>, nullptr, &kDoNotUseSetup},
      {L"Audio only", &kAudioOnly, &CreateCounting<kAudioOnly>, nullptr, &kAudioOnlySetup},
  };
};

TEST_F(MeritOrder, ConnectTriesTheHighestMeritFirstAndNeverADoNotUseFilter) {
  EnsureGStreamer();
  const std::string dnxhd = HighestRankedDecoder(kDnxhdCaps);
  if (dnxhd.empty()) GTEST_SKIP() << "no installed plug-in decodes DNxHR";
  ComPtr<IGraphBuilder> graph = NewGraph();
  ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "mxf-dnxhr-pcm.mxf", CLSID_MXFSplitter);
  ComPtr<IBaseFilter> decoder = AddByClass(graph.Get(), InstalledFilterClassId(dnxhd), L"Decoder");
  ASSERT_EQ(graph->ConnectDirect(PinOfMajorType(demux.Get(), MEDIATYPE_Video).Get(),
                                 PinsOf(decoder.Get(), PINDIR_INPUT).at(0).Get(), nullptr),
            S_OK);
  ComPtr<IBaseFilter> renderer = AddByClass(graph.Get(), CLSID_VideoRenderer, L"Render");
  ASSERT_EQ(graph->Connect(PinsOf(decoder.Get(), PINDIR_OUTPUT).at(0).Get(),
                           PinsOf(renderer.Get(), PINDIR_INPUT).at(0).Get()),
            S_OK);
  EXPECT_EQ(FiltersOfClass(graph.Get(), kHighMerit).size(), 1u);
  EXPECT_EQ(FiltersOfClass(graph.Get(), kLowMerit).size(), 0u);
  EXPECT_EQ(FiltersOfClass(graph.Get(), kDoNotUse).size(), 0u);
  EXPECT_EQ(FiltersOfClass(graph.Get(), kAudioOnly).size(), 0u) << "registered pin types rule it out";
  EXPECT_EQ(FiltersOfClass(graph.Get(), CLSID_Colour).size(), 1u) << "the counting filter passes 4:2:2 on";
}

// Rendering a stream no stock filter decodes picks the installed decoder of
// the highest rank, under the class ID its factory name gives; where a stock
// filter takes the stream, the stock filter wins.
TEST(InstalledDecoders, RenderPicksTheHighestRankedWhereNoStockFilterDecodes) {
  EnsureGStreamer();
  const std::string hevc = HighestRankedDecoder("video/x-h265, stream-format=byte-stream, alignment=au");
  if (hevc.empty()) GTEST_SKIP() << "no installed plug-in decodes HEVC";
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->RenderFile(ClipPath("mkv-hevc-aac.mkv").c_str(), nullptr), S_OK);
  EXPECT_EQ(FiltersOfClass(graph.Get(), InstalledFilterClassId(hevc)).size(), 1u) << hevc;
  EXPECT_EQ(FiltersOfClass(graph.Get(), CLSID_AACDecoder).size(), 1u) << "the stock AAC decoder wins";
}

TEST_F(MeritOrder, ADoNotUseFilterIsStillCreatedByClassId) {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CreateFilter(kDoNotUse, filter.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(ClassOf(filter.Get()), kDoNotUse);
}

TEST(GraphState, GetStateTimesOutWhileASinkWaitsForData) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  // A decoder with nothing upstream: the dump filter behind it never gets data.
  ComPtr<IBaseFilter> decoder = AddByClass(graph.Get(), CLSID_H264Decoder, L"Decoder");
  ComPtr<IBaseFilter> dump = AddByClass(graph.Get(), CLSID_Dump, L"Dump");
  ASSERT_EQ(graph->ConnectDirect(PinsOf(decoder.Get(), PINDIR_OUTPUT).at(0).Get(),
                                 PinsOf(dump.Get(), PINDIR_INPUT).at(0).Get(), nullptr),
            S_OK);
  ComPtr<IMediaControl> control = As<IMediaControl>(graph);
  EXPECT_TRUE(SUCCEEDED(control->Pause()));
  const auto started = steady_clock::now();
  OAFilterState state = State_Stopped;
  EXPECT_EQ(control->GetState(200, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  const auto waited = steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST(GraphEvents, ADamagedFileEndsWithAnErrorEventNotAHang) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  const auto started = steady_clock::now();
  const HRESULT rendered = graph->RenderFile(ClipPath("damaged.mp4").c_str(), nullptr);
  if (SUCCEEDED(rendered)) {
    As<IMediaControl>(graph)->Run();
  }
  int32_t code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  bool sawError = false;
  while (!sawError && As<IMediaEvent>(graph)->GetEvent(&code, &param1, &param2, 5000) == S_OK)
    sawError = code == EC_ERRORABORT;
  EXPECT_TRUE(sawError);
  EXPECT_FALSE(SUCCEEDED(rendered) && !sawError);
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(15));
}

TEST(GraphEvents, NoNotifyKeepsTheQueueEmptyButCompletionIsStillKnown) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(As<IMediaEventEx>(graph)->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
  ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(graph->RenderFile(ClipPath("wav-pcm.wav").c_str(), nullptr), S_OK);
  As<IMediaControl>(graph)->Run();
  int32_t code = 0;
  EXPECT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  EXPECT_EQ(As<IMediaEvent>(graph)->GetEvent(&code, &param1, &param2, 0), E_ABORT);
}

TEST(GraphState, StopRewindsSoThatASecondRunPlaysEverythingAgain) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(graph->RenderFile(ClipPath("avi-mjpeg-pcm.avi").c_str(), nullptr), S_OK);
  ComPtr<IQualProp> quality;
  ASSERT_EQ(FiltersOfClass(graph.Get(), CLSID_VideoRenderer).at(0).As(quality), S_OK);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
    int32_t code = 0;
    ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
    int32_t drawn = 0;
    quality->get_FramesDrawn(&drawn);
    EXPECT_EQ(drawn, 20);
    ASSERT_EQ(As<IMediaControl>(graph)->Stop(), S_OK);
    int64_t position = -1;
    EXPECT_EQ(As<IMediaSeeking>(graph)->GetCurrentPosition(&position), S_OK);
    EXPECT_LT(position, 1000000) << "back at the start, within the first frame";
  }
}

// A flush that meets a stream mid-way can make an element fail it (a
// converter takes the flushing push of a new format for a refusal). The seek
// plays the stream again from its start, so such an error does not fail the
// graph. Here the renderer posts one as the flush of Stop's rewind reaches it.
TEST(GraphState, AnErrorPostedWhileTheRewindFlushesTheStreamsDoesNotFailTheGraph) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(graph->RenderFile(ClipPath("avi-mjpeg-pcm.avi").c_str(), nullptr), S_OK);
  ComPtr<IBaseFilter> renderer = FiltersOfClass(graph.Get(), CLSID_VideoRenderer).at(0);
  ComPtr<IQualProp> quality;
  ASSERT_EQ(renderer.As(quality), S_OK);
  CGstFilter* rendererFilter = AsGstFilter(renderer.Get());
  GstPad* input = AsGstPin(PinsOf(renderer.Get(), PINDIR_INPUT).at(0).Get())->Pad();

  const auto play = [&] {
    ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
    int32_t code = 0;
    ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    int32_t drawn = 0;
    quality->get_FramesDrawn(&drawn);
    EXPECT_EQ(drawn, 20);
  };
  play();
  static std::atomic<int> posted{0};
  posted = 0;
  const gulong probe = gst_pad_add_probe(
      input, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
      [](GstPad*, GstPadProbeInfo* info, gpointer element) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START) {
          GST_ELEMENT_ERROR(static_cast<GstElement*>(element), STREAM, FAILED, ("flushed mid-way"), (nullptr));
          ++posted;
        }
        return GST_PAD_PROBE_OK;
      },
      rendererFilter->Element(), nullptr);
  ASSERT_EQ(As<IMediaControl>(graph)->Stop(), S_OK);
  gst_pad_remove_probe(input, probe);
  ASSERT_GT(posted.load(), 0) << "the rewind flushed the renderer's stream";
  play();
}

TEST(GraphFilters, RemoveFilterDisconnectsItsPinsAndEnumerationFollows) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->RenderFile(ClipPath("wav-pcm.wav").c_str(), nullptr), S_OK);
  const size_t before = FiltersOf(graph.Get()).size();
  ComPtr<IBaseFilter> renderer = FiltersOfClass(graph.Get(), CLSID_DSoundRender).at(0);
  ComPtr<IPin> input = PinsOf(renderer.Get(), PINDIR_INPUT).at(0);
  ComPtr<IPin> upstream;
  ASSERT_EQ(input->ConnectedTo(upstream.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
  EXPECT_EQ(FiltersOf(graph.Get()).size(), before - 1);
  ComPtr<IPin> peer;
  EXPECT_EQ(upstream->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(graph->RemoveFilter(renderer.Get()), VFW_E_NOT_FOUND);
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph->FindFilterByName(ClipPath("wav-pcm.wav").c_str(), found.ReleaseAndGetAddressOf()), S_OK);
}

// A stopped graph is built prerolled: the first frame already waits in the
// renderer while the graph is taken apart. Whichever end goes first (and
// the demultiplexer last, whose task pulls from the source), no removal
// hangs on a streaming thread held below or in a pull.
TEST(GraphFilters, TakingAPrerolledGraphApartFromEitherEndDoesNotHang) {
  const std::vector<CLSID> chain{CLSID_MjpegDec, CLSID_Colour, CLSID_VideoRenderer};
  for (const bool sinkFirst : {false, true}) {
    SCOPED_TRACE(sinkFirst);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "avi-mjpeg-pcm.avi", CLSID_AviSplitter);
    ASSERT_EQ(graph->Render(PinOfMajorType(demux.Get(), MEDIATYPE_Video).Get()), S_OK);
    ASSERT_EQ(graph->Render(PinOfMajorType(demux.Get(), MEDIATYPE_Audio).Get()), S_OK);
    std::vector<CLSID> order = chain;
    if (sinkFirst) std::reverse(order.begin(), order.end());
    order.push_back(CLSID_AviSplitter);
    for (const CLSID& classId : order) {
      for (auto& filter : FiltersOfClass(graph.Get(), classId)) {
        for (auto& pin : PinsOf(filter.Get(), PINDIR_INPUT)) EXPECT_TRUE(SUCCEEDED(graph->Disconnect(pin.Get())));
        EXPECT_EQ(graph->RemoveFilter(filter.Get()), S_OK);
      }
    }
    EXPECT_TRUE(FiltersOfClass(graph.Get(), CLSID_AviSplitter).empty());
  }
}

// A stream connected piece by piece in any order plays to its end: a filter
// connected ahead of one that does not run yet (a converter waits for its
// output's connection) holds its stream until that filter starts, so that
// nothing of the stream meets a closed input and stops it for good.
TEST(GraphFilters, AStreamConnectedInAnyOrderPlaysToTheEnd) {
  enum Step { kDemuxToDecoder, kDecoderToConverter, kConverterToRenderer };
  std::array<Step, 3> order{kDemuxToDecoder, kDecoderToConverter, kConverterToRenderer};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> demux = AddSourceAndDemux(graph.Get(), "avi-mjpeg-pcm.avi", CLSID_AviSplitter);
    ASSERT_EQ(graph->Render(PinOfMajorType(demux.Get(), MEDIATYPE_Audio).Get()), S_OK);
    ComPtr<IBaseFilter> decoder = AddByClass(graph.Get(), CLSID_MjpegDec, L"Decoder");
    ComPtr<IBaseFilter> converter = AddByClass(graph.Get(), CLSID_Colour, L"Converter");
    ComPtr<IBaseFilter> renderer = AddByClass(graph.Get(), CLSID_VideoRenderer, L"Renderer");
    const std::pair<ComPtr<IPin>, ComPtr<IPin>> connections[] = {
        {PinOfMajorType(demux.Get(), MEDIATYPE_Video), First(decoder.Get(), PINDIR_INPUT)},
        {First(decoder.Get(), PINDIR_OUTPUT), First(converter.Get(), PINDIR_INPUT)},
        {First(converter.Get(), PINDIR_OUTPUT), First(renderer.Get(), PINDIR_INPUT)},
    };
    for (const Step step : order) {
      ASSERT_EQ(graph->ConnectDirect(connections[step].first.Get(), connections[step].second.Get(), nullptr), S_OK);
      // Lets the stream reach as far as it is connected before the next step.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));
    int32_t code = 0;
    ASSERT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ComPtr<IQualProp> quality;
    ASSERT_EQ(renderer.As(quality), S_OK);
    int32_t drawn = 0;
    quality->get_FramesDrawn(&drawn);
    EXPECT_EQ(drawn, 20);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(GraphFilters, AFileThatIsNotRegularIsRefused) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  EXPECT_EQ(graph->RenderFile(L"/dev/null", nullptr), VFW_E_FILE_NOT_FOUND);
  EXPECT_EQ(graph->RenderFile(ClipPath("missing.mp4").c_str(), nullptr), VFW_E_FILE_NOT_FOUND);
  EXPECT_TRUE(FiltersOf(graph.Get()).empty());
}

}  // namespace

namespace {

// What a clip shows when a position is set while paused and it then plays
// to its end without the clock: seconds throughout.
struct SeekOutcome {
  double positionAfterSeek = -1;
  double duration = 0;
  int32_t framesDrawn = 0;
  double positionAtTheEnd = -1;
  bool operator==(const SeekOutcome&) const = default;
};

SeekOutcome PauseSeekAndPlay(const char* file, double seekTo) {
  SeekOutcome outcome;
  ComPtr<IGraphBuilder> graph = NewGraph();
  EXPECT_EQ(As<IMediaFilter>(graph)->SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(graph->RenderFile(ClipPath(file).c_str(), nullptr), S_OK);
  ComPtr<IMediaControl> control = As<IMediaControl>(graph);
  ComPtr<IMediaPosition> position = As<IMediaPosition>(graph);
  EXPECT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  EXPECT_EQ(control->GetState(5000, &state), S_OK);
  EXPECT_EQ(position->put_CurrentPosition(seekTo), S_OK);
  EXPECT_EQ(control->GetState(5000, &state), S_OK);
  EXPECT_EQ(position->get_CurrentPosition(&outcome.positionAfterSeek), S_OK);
  EXPECT_EQ(position->get_Duration(&outcome.duration), S_OK);
  EXPECT_TRUE(SUCCEEDED(control->Run()));
  int32_t code = 0;
  EXPECT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
  const auto renderers = FiltersOfClass(graph.Get(), CLSID_VideoRenderer);
  ComPtr<IQualProp> quality;
  if (!renderers.empty() && renderers[0].As(quality) == S_OK) quality->get_FramesDrawn(&outcome.framesDrawn);
  EXPECT_EQ(position->get_CurrentPosition(&outcome.positionAtTheEnd), S_OK);
  return outcome;
}

TEST(GraphSeeking, APositionSetWhilePausedIsWherePlayingGoesOn) {
  const SeekOutcome outcome = PauseSeekAndPlay("mp4-h264-aac.mp4", 1.0);
  EXPECT_NEAR(outcome.positionAfterSeek, 1.0, 0.1) << "the frame on show after the seek";
  EXPECT_DOUBLE_EQ(outcome.duration, 2.0);
  EXPECT_EQ(outcome.framesDrawn, 10) << "the second half of the clip";
  EXPECT_DOUBLE_EQ(outcome.positionAtTheEnd, 2.0);
}

// The two transport streams differ only in their time stamps: the 33-bit
// clock of one wraps about a second into the clip, and the seek lands past
// the wrap.
TEST(GraphSeeking, AWrapOfTheMpegClockChangesNothing) {
  const SeekOutcome plain = PauseSeekAndPlay("ts-mpeg2-mp2.ts", 1.5);
  const SeekOutcome wrapped = PauseSeekAndPlay("ts-clock-wrap.ts", 1.5);
  EXPECT_NEAR(wrapped.positionAfterSeek, 1.5, 0.1);
  EXPECT_NEAR(wrapped.duration, 2.03, 0.1);
  EXPECT_TRUE(wrapped == plain) << "after the seek " << wrapped.positionAfterSeek << " / " << plain.positionAfterSeek
                                << ", duration " << wrapped.duration << " / " << plain.duration << ", frames "
                                << wrapped.framesDrawn << " / " << plain.framesDrawn << ", at the end "
                                << wrapped.positionAtTheEnd << " / " << plain.positionAtTheEnd;
}

TEST(GraphSeeking, ANegativePositionIsRefused) {
  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->RenderFile(ClipPath("wav-pcm.wav").c_str(), nullptr), S_OK);
  int64_t position = -1;
  EXPECT_EQ(As<IMediaSeeking>(graph)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                   AM_SEEKING_NoPositioning),
            E_INVALIDARG);
}

}  // namespace
