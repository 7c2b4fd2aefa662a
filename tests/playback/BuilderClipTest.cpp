// The builder on the committed clips, over the real graph layer: the
// detected container, the filters the preference lists chose, the captured
// video window, the dump roads, and bad input that fails with the builder
// left empty and ready for the next file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "TestSupport.h"
#include "dshow/DShowTestSupport.h"
#include "platform/dshow/FilterRegistry.h"

namespace {

// Reads the builder's own record of the filters it used, which is not the same as what stands in
// the graph: a build without decoding leaves the record of the build before it.
std::vector<CLSID> UsedFilters(const CVantorixGraphEx& builder) {
  uint32_t count = 0;
  EXPECT_EQ(builder.GetUsedFiltersCount(&count), S_OK);
  std::vector<CLSID> used(count);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(builder.GetUsedFilterGUID(i, &used[i]), S_OK);
  return used;
}

size_t CountOf(const std::vector<CLSID>& classes, const CLSID& classId) {
  return static_cast<size_t>(std::ranges::count(classes, classId));
}

// The client's preferences: a demultiplexer per container, a decoder per
// compressed stream type and one renderer of each kind.
void FillLists(CVXFilterListManager& lists) {
  // The number is the code of the preference list that the filter goes into. CLSID_DVSplitter is
  // left out, so a raw DV file cannot get its demultiplexer from here.
  const std::pair<uint32_t, CLSID> entries[] = {
      {1, CLSID_AviSplitter},        {3, CLSID_MPEG1Splitter},      {4, CLSID_MPEG2Demultiplexer},
      {5, CLSID_MP4Splitter},        {6, CLSID_MXFSplitter},        {7, CLSID_MatroskaSplitter},
      {8, CLSID_WAVEParser},         {102, CLSID_DVVideoCodec},     {107, CLSID_CMpegVideoCodec},
      {109, CLSID_H264Decoder},      {110, CLSID_MjpegDec},         {202, CLSID_CMpegAudioCodec},
      {203, CLSID_AACDecoder},       {206, CLSID_AC3Decoder},       {kVideoRendererList, CLSID_VideoRenderer},
      {kAudioRendererList, CLSID_DSoundRender}};
  // A failed ASSERT returns from this helper alone; the calling test goes on with the lists filled
  // up to that entry.
  for (const auto& [code, classId] : entries) ASSERT_EQ(lists.FLAddFilter(code, classId), S_OK);
}

// One clip and what its graph should hold. The decoders are those expected exactly once; PCM sound
// needs none, so the AVI clip names just its video decoder.
struct ClipBuild {
  const char* file;
  FileType type;
  CLSID demultiplexer;
  std::vector<CLSID> decoders;
  bool video;
  // Of the video stream, 100-ns units; not compared for the MPEG-2 clips at
  // 10 frames a second, a rate MPEG-2 codes only through the sequence
  // extension, which GStreamer's parser does not apply (it reports 50).
  std::optional<REFERENCE_TIME> frameDuration;
};

class ClipBuilds : public testing::TestWithParam<ClipBuild> {};
// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Failures then show the file name in place of raw bytes.
void PrintTo(const ClipBuild& c, std::ostream* os) { *os << c.file; }

// Plays the built graph unclocked to its end: every frame of the clip reaches the renderer.
void ExpectPlaysToTheEnd(CVantorixGraphEx& builder, const std::string& file) {
  // The frame count comes from the shared clip table, so a file played here needs an entry there.
  // Clips() is called twice and must hand out the same container both times, or the iterators
  // could not be compared.
  const auto clip = std::ranges::find_if(Clips(), [&](const ClipFacts& facts) { return file == facts.file; });
  ASSERT_NE(clip, Clips().end());
  // Without a clock the renderers do not wait for presentation times, nor drop frames for being
  // late, so the count below can be exact. It has to be set while the graph is stopped, hence
  // before Run().
  ASSERT_EQ(builder.MediaFilter()->SetSyncSource(nullptr), S_OK);
  // Run() may return S_FALSE while the change of state is still under way, so success is tested
  // and not S_OK.
  ASSERT_TRUE(SUCCEEDED(builder.MediaControl()->Run()));
  int32_t code = 0;
  // Bounded to 20 seconds, so a graph that stalls fails the test and does not hang it.
  ASSERT_EQ(builder.MediaEvent()->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // A clip without video has no window 0 to ask.
  if (clip->videoFrames > 0) {
    int32_t drawn = 0;
    EXPECT_EQ(builder.get_FramesDrawn(0, &drawn), S_OK);
    EXPECT_EQ(drawn, clip->videoFrames);
  }
}

TEST_P(ClipBuilds, UseTheListedFiltersAndCaptureTheVideoWindow) {
  const ClipBuild& clip = GetParam();
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  ASSERT_EQ(builder.RenderFile(ClipPath(clip.file).c_str()), S_OK);
  EXPECT_EQ(builder.CurrentFileType(), clip.type);
  const std::vector<CLSID> used = UsedFilters(builder);
  // Counts are compared with exactly one, so a candidate that was tried and left in the record
  // twice would show up.
  EXPECT_EQ(CountOf(used, CLSID_AsyncReader), 1u);
  EXPECT_EQ(CountOf(used, clip.demultiplexer), 1u);
  for (const CLSID& decoder : clip.decoders) EXPECT_EQ(CountOf(used, decoder), 1u) << GuidToString(decoder);
  EXPECT_EQ(CountOf(used, CLSID_VideoRenderer), clip.video ? 1u : 0u);
  // Asked of each clip in the table, so a clip without sound could not be added without a
  // condition here.
  EXPECT_EQ(CountOf(used, CLSID_DSoundRender), 1u);
  uint32_t windows = 0;
  EXPECT_EQ(builder.GetVideoWindowsCount(&windows), S_OK);
  EXPECT_EQ(windows, clip.video ? 1u : 0u);
  // In units of 100 ns, 1'000'000 is a tenth of a second, or 10 frames a second, and 400'000 is 25
  // frames a second. The WAV clip expects 0, as it has no video.
  if (clip.frameDuration) {
    EXPECT_EQ(builder.FirstVideoAvgTimePerFrame(), *clip.frameDuration);
  }
  if (clip.video) {
    // Starts below zero, so a call that reports success without writing the count is caught.
    int32_t drawn = -1;
    EXPECT_EQ(builder.get_FramesDrawn(0, &drawn), S_OK);
    EXPECT_GE(drawn, 0);
  }

  ExpectPlaysToTheEnd(builder, clip.file);

  // Ejecting has to drop the captured window and empty the graph, even after the clip has been
  // played to its end.
  EXPECT_EQ(builder.EjectFile(), S_OK);
  EXPECT_EQ(builder.GetVideoWindowsCount(&windows), S_OK);
  EXPECT_EQ(windows, 0u);
  EXPECT_TRUE(FiltersOf(builder.GraphBuilder()).empty());
}

// Both suites run over this table. The one with empty lists also expects the demultiplexer and
// decoders named here, so the graph's own choice has to agree with the entries in FillLists; it
// does not compare the file type or the frame duration.
const std::vector<ClipBuild> kAllClipBuilds{
        ClipBuild{"mp4-h264-aac.mp4", FT_MP4, CLSID_MP4Splitter, {CLSID_H264Decoder, CLSID_AACDecoder}, true, 1'000'000},
        ClipBuild{"ts-mpeg2-mp2.ts", FT_TS, CLSID_MPEG2Demultiplexer, {CLSID_CMpegVideoCodec, CLSID_CMpegAudioCodec},
                  true, std::nullopt},
        ClipBuild{"ps-mpeg2-mp2.mpg", FT_PS, CLSID_MPEG1Splitter, {CLSID_CMpegVideoCodec, CLSID_CMpegAudioCodec},
                  true, std::nullopt},
        ClipBuild{"avi-mjpeg-pcm.avi", FT_AVI, CLSID_AviSplitter, {CLSID_MjpegDec}, true, 1'000'000},
        ClipBuild{"mkv-h264-ac3.mkv", FT_MKV, CLSID_MatroskaSplitter, {CLSID_H264Decoder, CLSID_AC3Decoder}, true, 1'000'000},
        ClipBuild{"mxf-mpeg2-pcm.mxf", FT_MXF, CLSID_MXFSplitter, {CLSID_CMpegVideoCodec}, true, 400'000},
        ClipBuild{"wav-pcm.wav", FT_WAV, CLSID_WAVEParser, {}, false, 0}};

INSTANTIATE_TEST_SUITE_P(Clips, ClipBuilds, testing::ValuesIn(kAllClipBuilds), FileCaseName());

// With every list empty the graph chooses: rendering picks the demultiplexer
// and each stream's decoder, and what it put behind them is replaced stream
// by stream. The trial filters leave a graph that has started streaming, and
// the file still plays to its end with every frame drawn.
class DefaultClipBuilds : public testing::TestWithParam<ClipBuild> {};

// FillLists is not called, which is what leaves the choice to the graph.
TEST_P(DefaultClipBuilds, WithEmptyListsTheGraphChoosesEveryFilter) {
  const ClipBuild& clip = GetParam();
  CVantorixGraphEx builder;
  ASSERT_EQ(builder.RenderFile(ClipPath(clip.file).c_str()), S_OK);
  const std::vector<CLSID> used = UsedFilters(builder);
  EXPECT_EQ(CountOf(used, clip.demultiplexer), 1u);
  for (const CLSID& decoder : clip.decoders) EXPECT_EQ(CountOf(used, decoder), 1u) << GuidToString(decoder);
  EXPECT_EQ(CountOf(used, CLSID_VideoRenderer), clip.video ? 1u : 0u);
  uint32_t windows = 0;
  EXPECT_EQ(builder.GetVideoWindowsCount(&windows), S_OK);
  EXPECT_EQ(windows, clip.video ? 1u : 0u);
  // A trial filter left in the graph would not be in the record, and the two sizes would differ.
  EXPECT_EQ(FiltersOf(builder.GraphBuilder()).size(), used.size());

  ExpectPlaysToTheEnd(builder, clip.file);
}

INSTANTIATE_TEST_SUITE_P(Clips, DefaultClipBuilds, testing::ValuesIn(kAllClipBuilds), FileCaseName());

// This plain test shares a name with the fixture but does not use it. The parameterised suite is
// registered as Clips/ClipBuilds, so GoogleTest sees two separate suites.
TEST(ClipBuilds, ARawDvFileIsOfUnknownTypeAndGetsTheDemultiplexerRenderingChooses) {
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  ASSERT_EQ(builder.RenderFile(ClipPath("dv-pal.dv").c_str()), S_OK);
  EXPECT_EQ(builder.CurrentFileType(), FT_UNKNOWN);
  const std::vector<CLSID> used = UsedFilters(builder);
  // Can come from the graph alone, since no list names this class.
  EXPECT_EQ(CountOf(used, CLSID_DVSplitter), 1u);
  EXPECT_EQ(CountOf(used, CLSID_DVVideoCodec), 1u);
  ExpectPlaysToTheEnd(builder, "dv-pal.dv");
}

TEST(ClipDumpRoads, WithoutDecodingEveryStreamEndsInADumpFilterOnTheDemultiplexer) {
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  ASSERT_EQ(builder.RenderFile(ClipPath("mkv-h264-ac3.mkv").c_str()), S_OK);
  // The first build uses another clip on purpose. Its record holds the Matroska splitter and the
  // AC-3 decoder, which the MP4 clip does not use, so a record overwritten by the second build
  // could not compare equal.
  const std::vector<CLSID> decodingRecord = UsedFilters(builder);
  // Changed between two builds of one builder: the switches take effect at the next RenderFile,
  // with no new builder needed.
  builder.Switches().DecodeVideoStreams = builder.Switches().DecodeAudioStreams = false;
  ASSERT_EQ(builder.RenderFile(ClipPath("mp4-h264-aac.mp4").c_str()), S_OK);
  // One for the video stream and one for the audio stream.
  EXPECT_EQ(FiltersOfClass(builder.GraphBuilder(), CLSID_Dump).size(), 2u);
  EXPECT_TRUE(FiltersOfClass(builder.GraphBuilder(), CLSID_H264Decoder).empty());
  EXPECT_EQ(UsedFilters(builder), decodingRecord) << "the dump road keeps the last decoding build's record";
}

TEST(ClipDumpRoads, WithoutRenderingTheDecodedStreamsEndInDumpFilters) {
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  builder.Switches().RenderVideoStreams = builder.Switches().RenderAudioStreams = false;
  ASSERT_EQ(builder.RenderFile(ClipPath("mp4-h264-aac.mp4").c_str()), S_OK);
  const std::vector<CLSID> used = UsedFilters(builder);
  // Here the dump filters are in the record, because the streams were decoded; without decoding
  // the record is left alone.
  EXPECT_EQ(CountOf(used, CLSID_Dump), 2u);
  EXPECT_EQ(CountOf(used, CLSID_H264Decoder), 1u);
  EXPECT_EQ(CountOf(used, CLSID_VideoRenderer), 0u);
  // Starts at 1, so a count that is never written fails the check.
  uint32_t windows = 1;
  builder.GetVideoWindowsCount(&windows);
  EXPECT_EQ(windows, 0u);
}

// ---------------------------------------------------------------------------
// Bad input

struct BadInput {
  const char* name;
  // Makes the input in the given folder and returns its path. It is called inside the test body,
  // not when the table is set up, so the folder is that of the running test.
  std::function<std::string(const std::string& folder)> make;
};

class BadInputs : public testing::TestWithParam<BadInput> {};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

TEST_P(BadInputs, FailWithTheBuilderEmptyAndReadyForTheNextFile) {
  const std::string path = GetParam().make(TestFolder());
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  DebugLines lines;
  // Each byte of the path becomes one wide character, which is right for ASCII paths.
  EXPECT_TRUE(FAILED(builder.RenderFile(std::wstring(path.begin(), path.end()).c_str())));
  EXPECT_TRUE(FiltersOf(builder.GraphBuilder()).empty());
  EXPECT_EQ(builder.CurrentFileType(), FT_UNKNOWN);
  // A failed build has to report something; which line it is does not matter here.
  EXPECT_FALSE(lines.Lines().empty());
  // The same builder goes on to a good file, so anything left over from the failure would show.
  EXPECT_EQ(builder.RenderFile(ClipPath("wav-pcm.wav").c_str()), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputs,
    testing::Values(BadInput{"notMedia",
                             [](const std::string& folder) {
                               const std::string path = folder + "notes.txt";
                               std::ofstream(path) << std::string(4096, 'x');
                               return path;
                             }},
                    BadInput{"emptyFile",
                             [](const std::string& folder) {
                               const std::string path = folder + "empty.mp4";
                               // Opening the stream is enough to create the file. The name claims
                               // a container that the empty content cannot confirm.
                               std::ofstream(path).flush();
                               return path;
                             }},
                    BadInput{"directory", [](const std::string& folder) { return folder; }},
                    BadInput{"fifo",
                             [](const std::string& folder) {
                               // Opening a pipe for reading normally waits for a writer, and none
                               // ever comes here, so the builder has to return with a failure and
                               // not block.
                               const std::string path = folder + "pipe.ts";
                               mkfifo(path.c_str(), 0600);
                               return path;
                             }},
                    BadInput{"vanished", [](const std::string& folder) { return folder + "gone.mp4"; }}),
    CaseName());

TEST(BadInputs, TheDamagedClipEitherFailsOrBuildsButNeverLeavesAHalfBuiltGraph) {
  CVantorixGraphEx builder;
  FillLists(builder.FilterLists());
  // Either result is accepted, as the test is about what is left behind: an empty graph after a
  // failure, or a graph whose size matches the record after a success.
  const HRESULT hr = builder.RenderFile(ClipPath("damaged.mp4").c_str());
  if (FAILED(hr)) {
    EXPECT_TRUE(FiltersOf(builder.GraphBuilder()).empty());
  } else {
    uint32_t used = 0;
    builder.GetUsedFiltersCount(&used);
    EXPECT_EQ(FiltersOf(builder.GraphBuilder()).size(), used);
  }
  // Whichever way the damaged clip went, the next build has to work.
  EXPECT_EQ(builder.RenderFile(ClipPath("mp4-h264-aac.mp4").c_str()), S_OK);
}

}  // namespace
