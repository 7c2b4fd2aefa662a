// The codec table against everything that reads it: the media-type mapping
// both ways, the parsers, the installed decoders intelligent connection may
// pick, the validator's preference lists, and a client's list entry taking
// effect for a stream of each list's type.

#include "platform/dshow/CodecTable.h"

#include <gtest/gtest.h>

#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"
#include "PlaybackTestSupport.h"
#include "platform/dshow/CapsMediaType.h"
#include "platform/dshow/GstFilter.h"

namespace {

std::string CapsText(GstCaps* caps) {
  gchar* text = gst_caps_to_string(caps);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Rows with caps that `keep` takes, by index, for one case each.
std::vector<size_t> RowsWithCaps(bool (*keep)(const CodecRow&) = [](const CodecRow&) { return true; }) {
  std::vector<size_t> rows;
  for (size_t i = 0; i < CodecTable().size(); ++i) {
    if (CodecTable()[i].caps && keep(CodecTable()[i])) rows.push_back(i);
  }
  return rows;
}

bool HasParser(const CodecRow& row) { return row.parser != nullptr; }

// Compressed video and audio: what a decoder has to take.
bool IsCoded(const CodecRow& row) {
  return (row.major == MEDIATYPE_Video && row.bitCount == 0) ||
         (row.major == MEDIATYPE_Audio && std::string_view(row.caps) != "audio/x-raw");
}

std::string RowName(const testing::TestParamInfo<size_t>& info) {
  return TestName(std::to_string(info.param) + "_" + CodecTable()[info.param].caps);
}

class CodecRows : public testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() { EnsureGStreamer(); }
  void SetUp() override { caps_ = CodecRowCaps(Row()); }
  void TearDown() override { gst_caps_unref(caps_); }
  const CodecRow& Row() const { return CodecTable()[GetParam()]; }
  GstCaps* caps_ = nullptr;
};

TEST_P(CodecRows, MapCapsToTheirMediaTypeAndBack) {
  const CodecRow& row = Row();
  EXPECT_EQ(FindCodecRow(gst_caps_get_structure(caps_, 0)), &row) << "an earlier row takes " << CapsText(caps_);
  AM_MEDIA_TYPE type = FirstMediaType(caps_);
  EXPECT_EQ(type.majortype, row.major);
  EXPECT_EQ(type.subtype, row.subtype);
  if (type.majortype == MEDIATYPE_Audio && row.tag != WAVE_FORMAT_PCM) {
    ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag, row.tag) << "the real format tag";
  }
  if (type.majortype == MEDIATYPE_Video) {
    ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biCompression, row.tag);
  }
  // Uncompressed audio comes back from its sample format, which these caps lack.
  if (std::string_view(row.caps) != "audio/x-raw") {
    GstCaps* back = MediaTypeToCaps(type);
    ASSERT_NE(back, nullptr);
    // The first row of the media type: rows of one subtype (AAC's two MPEG versions) come back as one.
    EXPECT_EQ(FindCodecRow(gst_caps_get_structure(back, 0)), FindCodecRow(row.major, row.subtype)) << CapsText(back);
    gst_caps_unref(back);
  }
  FreeMediaType(type);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecRows, testing::ValuesIn(RowsWithCaps()), RowName);

// The rows that name a parser.
class ParsedCodecRows : public CodecRows {};

TEST_P(ParsedCodecRows, NameAParserThatTakesTheStream) {
  GstElementFactory* parser = gst_element_factory_find(Row().parser);
  if (!parser) GTEST_SKIP() << "the plug-in of " << Row().parser << " is not installed";
  EXPECT_TRUE(gst_element_factory_can_sink_any_caps(parser, caps_)) << Row().parser << " and " << CapsText(caps_);
  gst_object_unref(parser);
}

INSTANTIATE_TEST_SUITE_P(Table, ParsedCodecRows, testing::ValuesIn(RowsWithCaps(HasParser)), RowName);

// The rows of coded formats.
class CodedCodecRows : public CodecRows {};

// Every coded format is decoded by an installed decoder that intelligent
// connection offers, where GStreamer's registry holds one at all.
TEST_P(CodedCodecRows, FindAnInstalledDecoder) {
  GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  GList* takers = gst_element_factory_list_filter(all, caps_, GST_PAD_SINK, FALSE);
  std::vector<std::string> installed;
  for (GList* item = takers; item; item = item->next)
    installed.push_back(GST_OBJECT_NAME(static_cast<GstElementFactory*>(item->data)));
  gst_plugin_feature_list_free(takers);
  gst_plugin_feature_list_free(all);
  if (installed.empty()) GTEST_SKIP() << "no installed plug-in decodes " << CapsText(caps_);
  const std::vector<FilterEntry> candidates = FiltersByMerit();
  const bool offered = std::ranges::any_of(candidates, [&](const FilterEntry& entry) {
    return entry.kind == FilterKind::Transform && std::ranges::find(installed, entry.factory) != installed.end();
  });
  EXPECT_TRUE(offered) << "intelligent connection offers none of the decoders of " << CapsText(caps_);
}

INSTANTIATE_TEST_SUITE_P(Table, CodedCodecRows, testing::ValuesIn(RowsWithCaps(IsCoded)), RowName);

// Subtypes no GStreamer element delivers: rows of the lists' vocabulary alone.
TEST(CodecTable, OnlyFormatsNoReaderDeliversGoWithoutCaps) {
  const GUID rgb1{0xE436EB78, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  const GUID rgb4{0xE436EB79, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  const GUID h264{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
  std::vector<std::string> capsless;
  for (const CodecRow& row : CodecTable()) {
    if (!row.caps) capsless.push_back(GuidToString(row.subtype));
  }
  const std::vector<std::string> expected{GuidToString(rgb1), GuidToString(rgb4), GuidToString(h264),
                                          GuidToString(MEDIASUBTYPE_WAVE)};
  EXPECT_EQ(capsless, expected);
}

// The subtypes of each decoder list: those the validator's clients know the
// list by, every one of them a row of the codec table, and at least one that
// a stream can have.
struct ListCase {
  uint32_t code;
  std::vector<GUID> subtypes;
};

class DecoderLists : public testing::TestWithParam<ListCase> {};

TEST_P(DecoderLists, HoldTheirSubtypesEachProducedByARow) {
  const FilterTypeRow* row = nullptr;
  for (const FilterTypeRow& candidate : FilterTypeTable()) {
    if (candidate.code == GetParam().code) row = &candidate;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->subtypes.size(), GetParam().subtypes.size());
  for (const GUID& subtype : GetParam().subtypes)
    EXPECT_NE(std::ranges::find(row->subtypes, subtype), row->subtypes.end()) << GuidToString(subtype);
  bool reachable = false;
  for (const GUID& subtype : row->subtypes) {
    const auto producer = std::ranges::find_if(CodecTable(), [&](const CodecRow& codec) {
      return codec.subtype == subtype && codec.list == GetParam().code;
    });
    ASSERT_NE(producer, CodecTable().end()) << GuidToString(subtype);
    reachable = reachable || producer->caps != nullptr;
  }
  EXPECT_TRUE(reachable) << "no stream can select list " << GetParam().code;
}

GUID Rgb(uint32_t data1) { return GUID{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}; }
GUID Mpeg(uint32_t data1) { return GUID{data1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}; }

INSTANTIATE_TEST_SUITE_P(
    Codes, DecoderLists,
    testing::Values(
        ListCase{101,
                 {Rgb(0xE436EB78), Rgb(0xE436EB79), MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB565, Rgb(0xE436EB7A),
                  FourCCSubtype("7R16"), FourCCSubtype("9R16"), MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32,
                  FourCCSubtype("Y211"), FourCCSubtype("Y411"), FourCCSubtype("Y41P"), FourCCSubtype("YUY2"),
                  FourCCSubtype("YUYV"), FourCCSubtype("YV12"), FourCCSubtype("YVU9"), FourCCSubtype("YVYU"),
                  FourCCSubtype("UYVY")}},
        ListCase{102, {FourCCSubtype("DVSD"), FourCCSubtype("dvsd")}}, ListCase{103, {FourCCSubtype("dv25")}},
        ListCase{104, {FourCCSubtype("dv50")}}, ListCase{105, {FourCCSubtype("dvh1")}},
        ListCase{106, {MEDIASUBTYPE_MPEG1Payload}}, ListCase{107, {MEDIASUBTYPE_MPEG2_VIDEO}},
        ListCase{108, {FourCCSubtype("mp4v")}},
        ListCase{109,
                 {GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
                  FourCCSubtype("AVC1")}},
        ListCase{110, {FourCCSubtype("MJPG")}}, ListCase{111, {FourCCSubtype("MJ2C"), FourCCSubtype("MJP2")}},
        ListCase{112, {FourCCSubtype("WMV1"), FourCCSubtype("WMV2"), FourCCSubtype("WMV3")}},
        ListCase{113, {FourCCSubtype("WVC1")}}, ListCase{201, {MEDIASUBTYPE_WAVE, MEDIASUBTYPE_PCM}},
        ListCase{202, {Mpeg(0xE06D802B), FourCCSubtype(0x0050)}}, ListCase{203, {FourCCSubtype(0x00FF)}},
        ListCase{204, {GUID{0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}}}},
        ListCase{205, {FourCCSubtype(0x0161), FourCCSubtype(0x0162), FourCCSubtype(0x0163)}},
        ListCase{206, {Mpeg(0xE06D802C)}}),
    [](const testing::TestParamInfo<ListCase>& info) { return "List" + std::to_string(info.param.code); });

// A client's list entry takes effect for a stream whose caps select the
// list: the demultiplexer offers the media type the graph layer makes of
// the caps, and the listed decoder, not rendering, takes the stream.
struct ListedCase {
  uint32_t code;
  const char* caps;
};

class ListedDecoderForCaps : public testing::TestWithParam<ListedCase> {};

TEST_P(ListedDecoderForCaps, TakesTheStream) {
  using namespace fake;
  EnsureGStreamer();
  GstCaps* caps = gst_caps_from_string(GetParam().caps);
  AM_MEDIA_TYPE type = FirstMediaType(caps);
  gst_caps_unref(caps);
  const TMediaType stream{type.majortype, type.subtype};
  FreeMediaType(type);
  const bool video = stream.major == MEDIATYPE_Video;
  auto script = StandardScript();
  script->plans[kDemux] = DemuxOf({{stream}});
  script->plans[kListedVideoDecoder] = {{In({stream}), Out({video ? kYuy2 : kPcm})}};
  CVantorixGraphEx builder(Creator(script));
  ASSERT_EQ(builder.FilterLists().FLAddFilter(GetParam().code, kListedVideoDecoder), S_OK);
  ASSERT_EQ(builder.RenderFile(MediaFile().c_str()), S_OK);
  EXPECT_EQ(CountOf(ClassesInGraph(*script), kListedVideoDecoder), 1u) << GuidToString(stream.subtype);
  EXPECT_EQ(CountOf(ClassesInGraph(*script), video ? kVideoRenderer : kAudioRenderer), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListedDecoderForCaps,
                         testing::Values(ListedCase{101, "video/x-raw, format=YVYU, width=64, height=48"},
                                         ListedCase{101, "video/x-avi-unknown, fourcc=(int)1345401945"},
                                         ListedCase{103, "video/x-dv, systemstream=false, format=dv25"},
                                         ListedCase{104, "video/x-dv, systemstream=false, format=dv50"},
                                         ListedCase{105, "video/x-dv, systemstream=false, format=dvh1"},
                                         ListedCase{111, "image/x-j2c, width=64, height=48"},
                                         ListedCase{111, "image/x-jpc, width=64, height=48"},
                                         ListedCase{112, "video/x-wmv, wmvversion=3"},
                                         ListedCase{113, "video/x-wmv, wmvversion=3, format=WVC1"},
                                         ListedCase{202, "audio/mpeg, mpegversion=1, mpegaudioversion=1, layer=2"},
                                         ListedCase{204, "audio/AMR, rate=8000, channels=1"},
                                         ListedCase{205, "audio/x-wma, wmaversion=2"},
                                         ListedCase{205, "audio/x-wma, wmaversion=3"}),
                         [](const testing::TestParamInfo<ListedCase>& info) {
                           return "List" + std::to_string(info.param.code) + "_" + std::to_string(info.index);
                         });

}  // namespace

namespace fake {
namespace {

// A stream nothing takes fails the file with a line naming its format and
// with what its last attempt answered, never a bare E_FAIL.
struct UnprocessedCase {
  const char* name;
  const char* caps;
  HRESULT result;
};

class UnprocessedStream : public testing::TestWithParam<UnprocessedCase> {};

TEST_P(UnprocessedStream, FailsTheFileNamingItsFormat) {
  EnsureGStreamer();
  GstCaps* caps = gst_caps_from_string(GetParam().caps);
  AM_MEDIA_TYPE type = FirstMediaType(caps);
  gst_caps_unref(caps);
  const std::string format = MediaTypeName(type);
  auto script = StandardScript();
  script->plans[kDemux] = DemuxOf({{TMediaType{type.majortype, type.subtype}}});
  FreeMediaType(type);
  script->renderChains = {{kStream, {kDemux}}};
  CVantorixGraphEx builder(Creator(script));
  DebugLines lines;
  EXPECT_EQ(builder.RenderFile(MediaFile().c_str()), GetParam().result);
  EXPECT_EQ(LinesWith(lines, "ProcessDemultiplexerOutputPin - no installed filter processes the stream " + format + "."),
            1u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, UnprocessedStream,
    testing::Values(UnprocessedCase{"UndecodedVideo", "video/x-h265", VFW_E_CANNOT_RENDER},
                    UnprocessedCase{"VideoNoRowNames", "video/x-unheard-of", VFW_E_CANNOT_RENDER},
                    UnprocessedCase{"AudioNoRowNames", "audio/x-unheard-of", VFW_E_CANNOT_RENDER}),
    CaseName());

}  // namespace
}  // namespace fake
