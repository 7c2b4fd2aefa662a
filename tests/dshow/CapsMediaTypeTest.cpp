// Caps to media types and back: the major type, the subtype and the fields
// of the format block that readers take from fixed byte offsets.

#include "platform/dshow/CapsMediaType.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/CodecTable.h"
#include "platform/dshow/GstFilter.h"

namespace {

class CapsMediaTypeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGStreamer(); }

  static AM_MEDIA_TYPE FromCaps(const char* text) {
    GstCaps* caps = gst_caps_from_string(text);
    AM_MEDIA_TYPE type = FirstMediaType(caps);
    gst_caps_unref(caps);
    return type;
  }
};

template <class T>
T FieldAt(const AM_MEDIA_TYPE& type, size_t offset) {
  T value{};
  EXPECT_LE(offset + sizeof(T), type.cbFormat);
  if (offset + sizeof(T) <= type.cbFormat) std::memcpy(&value, type.pbFormat + offset, sizeof(T));
  return value;
}

TEST_F(CapsMediaTypeTest, FourCCSubtypesHaveTheStandardForm) {
  // "YUY2" read as a little-endian number, in the standard subtype form.
  EXPECT_EQ(GuidToString(MEDIASUBTYPE_YUY2), "{32595559-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");
  EXPECT_EQ(GuidToString(MEDIASUBTYPE_PCM), "{00000001-0000-0010-8000-00AA00389B71}");
  uint32_t code = 0;
  EXPECT_TRUE(IsFourCCSubtype(FourCCSubtype(0x0050), &code));
  EXPECT_EQ(code, 0x0050u);
  EXPECT_FALSE(IsFourCCSubtype(MEDIASUBTYPE_MPEG2_VIDEO, &code));
}

struct CapsCase {
  const char* caps;
  GUID major;
  GUID subtype;
  GUID format;
};

class CapsToMediaType : public CapsMediaTypeTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(CapsToMediaType, GivesMajorTypeSubtypeAndFormat) {
  const CapsCase& row = GetParam();
  AM_MEDIA_TYPE type = FromCaps(row.caps);
  EXPECT_EQ(GuidToString(type.majortype), GuidToString(row.major)) << row.caps;
  EXPECT_EQ(GuidToString(type.subtype), GuidToString(row.subtype)) << row.caps;
  EXPECT_EQ(GuidToString(type.formattype), GuidToString(row.format)) << row.caps;
  FreeMediaType(type);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapsToMediaType,
    testing::Values(
        CapsCase{"video/x-raw, format=BGRx, width=64, height=48", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo},
        CapsCase{"video/x-raw, format=YUY2, width=64, height=48", MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo},
        CapsCase{"video/x-raw, format=I420, width=64, height=48", MEDIATYPE_Video, MEDIASUBTYPE_I420, FORMAT_VideoInfo},
        CapsCase{"video/x-h264, stream-format=avc", MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_VideoInfo},
        CapsCase{"video/mpeg, mpegversion=2, systemstream=false", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO,
                 FORMAT_VideoInfo},
        CapsCase{"video/mpeg, mpegversion=1, systemstream=false", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload,
                 FORMAT_VideoInfo},
        CapsCase{"image/jpeg, width=64, height=48", MEDIATYPE_Video, MEDIASUBTYPE_MJPG, FORMAT_VideoInfo},
        CapsCase{"video/x-dv, systemstream=false", MEDIATYPE_Video, MEDIASUBTYPE_dvsd, FORMAT_VideoInfo},
        CapsCase{"video/x-dv, systemstream=true", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, GUID_NULL},
        CapsCase{"audio/x-raw, format=S16LE, rate=48000, channels=2, layout=interleaved", MEDIATYPE_Audio,
                 MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        CapsCase{"audio/x-raw, format=F32LE, rate=48000, channels=2, layout=interleaved", MEDIATYPE_Audio,
                 MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx},
        CapsCase{"audio/mpeg, mpegversion=1, layer=2, rate=16000, channels=1", MEDIATYPE_Audio,
                 MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx},
        CapsCase{"audio/mpeg, mpegversion=1, layer=3", MEDIATYPE_Audio, MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx},
        CapsCase{"audio/mpeg, mpegversion=4", MEDIATYPE_Audio, MEDIASUBTYPE_AAC, FORMAT_WaveFormatEx},
        CapsCase{"audio/mpeg, mpegversion=2", MEDIATYPE_Audio, MEDIASUBTYPE_AAC, FORMAT_WaveFormatEx},
        CapsCase{"audio/x-ac3", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx},
        CapsCase{"video/x-msvideo", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, GUID_NULL},
        CapsCase{"audio/x-wav", MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, GUID_NULL},
        CapsCase{"video/mpeg, mpegversion=2, systemstream=true", MEDIATYPE_Stream,
                 GUID{0xE06D8022, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, GUID_NULL},
        CapsCase{"audio/x-ac3", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx},
        CapsCase{"video/x-h265, stream-format=hvc1", MEDIATYPE_Video, FourCCSubtype("HEVC"), FORMAT_VideoInfo},
        CapsCase{"video/x-avi-unknown, fourcc=(int)1234567890", MEDIATYPE_Video, FourCCSubtype(1234567890),
                 FORMAT_VideoInfo},
        // Media no row names keep their kind, under a subtype of their name.
        CapsCase{"video/x-unheard-of, width=64, height=48", MEDIATYPE_Video, NameBasedGuid("video/x-unheard-of"),
                 FORMAT_VideoInfo},
        CapsCase{"audio/x-unheard-of, rate=8000, channels=1", MEDIATYPE_Audio, NameBasedGuid("audio/x-unheard-of"),
                 FORMAT_WaveFormatEx},
        CapsCase{"video/x-raw, format=Y42B, width=64, height=48", MEDIATYPE_Video, FourCCSubtype("Y42B"),
                 FORMAT_VideoInfo},
        CapsCase{"application/x-subtitle", MEDIATYPE_Text, NameBasedGuid("application/x-subtitle"), GUID_NULL},
        CapsCase{"application/ogg", MEDIATYPE_Stream, NameBasedGuid("application/ogg"), GUID_NULL}));

TEST_F(CapsMediaTypeTest, MediaNoRowNamesComeBackAsTheirCapsAndByName) {
  AM_MEDIA_TYPE type = FromCaps("video/x-unheard-of, width=64, height=48");
  GstCaps* back = MediaTypeToCaps(type);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(back, 0), "video/x-unheard-of"));
  EXPECT_EQ(MediaTypeName(type), "video/x-unheard-of");
  gst_caps_unref(back);
  FreeMediaType(type);
  // Uncompressed video of a format no row names: its FourCC, bits per pixel and format come back.
  type = FromCaps("video/x-raw, format=Y42B, width=64, height=48");
  EXPECT_EQ(FieldAt<uint16_t>(type, 48 + 14), 16) << "biBitCount";
  EXPECT_EQ(FieldAt<uint32_t>(type, 48 + 16), MakeFourCC('Y', '4', '2', 'B')) << "biCompression";
  back = MediaTypeToCaps(type);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(back, 0), "format"), "Y42B");
  EXPECT_EQ(MediaTypeName(type), "video/x-raw, format=Y42B");
  gst_caps_unref(back);
  FreeMediaType(type);
  type = FromCaps("audio/x-ac3");
  EXPECT_EQ(MediaTypeName(type), "audio/x-ac3");
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag, 0x2000) << "AC-3's format tag";
  FreeMediaType(type);
}

TEST_F(CapsMediaTypeTest, NameBasedGuidsAreStableAndOfTheNameBasedForm) {
  EXPECT_EQ(NameBasedGuid("avdec_h265"), NameBasedGuid("avdec_h265"));
  EXPECT_NE(NameBasedGuid("avdec_h265"), NameBasedGuid("avdec_h264"));
  const GUID guid = NameBasedGuid("vp8dec");
  EXPECT_EQ(guid.Data3 >> 12, 5) << "version 5";
  EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80) << "the standard variant";
}

TEST_F(CapsMediaTypeTest, VideoFormatBlockHoldsSizeAndFrameDurationAtTheirOffsets) {
  AM_MEDIA_TYPE type = FromCaps("video/x-raw, format=YUY2, width=64, height=48, framerate=25/1");
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(FieldAt<int64_t>(type, 40), 400000) << "AvgTimePerFrame";
  EXPECT_EQ(FieldAt<int32_t>(type, 48 + 4), 64) << "biWidth";
  EXPECT_EQ(FieldAt<int32_t>(type, 48 + 8), 48) << "biHeight";
  EXPECT_EQ(FieldAt<uint16_t>(type, 48 + 14), 16) << "biBitCount";
  EXPECT_EQ(FieldAt<uint32_t>(type, 48 + 16), MakeFourCC('Y', 'U', 'Y', '2')) << "biCompression";
  EXPECT_EQ(FieldAt<uint32_t>(type, 48 + 20), 64u * 48u * 2u) << "biSizeImage";
  FreeMediaType(type);
}

TEST_F(CapsMediaTypeTest, NtscFrameRateIsRoundedToTheNearestUnit) {
  AM_MEDIA_TYPE type = FromCaps("video/x-raw, format=I420, width=8, height=8, framerate=30000/1001");
  EXPECT_EQ(FieldAt<int64_t>(type, 40), 333667);
  FreeMediaType(type);
}

TEST_F(CapsMediaTypeTest, WaveFormatHoldsTheByteRateAndBlockAlignment) {
  AM_MEDIA_TYPE type = FromCaps("audio/x-raw, format=S16LE, rate=48000, channels=2, layout=interleaved");
  ASSERT_EQ(type.cbFormat, 18u);
  EXPECT_EQ(FieldAt<uint16_t>(type, 0), WAVE_FORMAT_PCM);
  EXPECT_EQ(FieldAt<uint16_t>(type, 2), 2) << "nChannels";
  EXPECT_EQ(FieldAt<uint32_t>(type, 4), 48000u) << "nSamplesPerSec";
  EXPECT_EQ(FieldAt<uint32_t>(type, 8), 192000u) << "nAvgBytesPerSec";
  EXPECT_EQ(FieldAt<uint16_t>(type, 12), 4) << "nBlockAlign";
  EXPECT_EQ(FieldAt<uint16_t>(type, 14), 16) << "wBitsPerSample";
  FreeMediaType(type);
}

TEST_F(CapsMediaTypeTest, RoundTripKeepsWhatTheMediaTypeSays) {
  const char* table[] = {
      "video/x-raw, format=(string)YUY2, width=(int)64, height=(int)48, framerate=(fraction)25/1",
      "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)2",
      "video/x-h264, width=(int)64, height=(int)48",
  };
  for (const char* text : table) {
    GstCaps* original = gst_caps_from_string(text);
    AM_MEDIA_TYPE type = FirstMediaType(original);
    GstCaps* back = MediaTypeToCaps(type);
    ASSERT_NE(back, nullptr) << text;
    EXPECT_TRUE(gst_caps_is_subset(back, original) || gst_caps_is_subset(original, back))
        << text << " came back as " << gst_caps_to_string(back);
    gst_caps_unref(back);
    gst_caps_unref(original);
    FreeMediaType(type);
  }
}

TEST_F(CapsMediaTypeTest, DamagedFormatBlocksGiveNoCaps) {
  AM_MEDIA_TYPE type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  SetFormatBlock(type, FORMAT_WaveFormatEx, 16);  // shorter than a WAVEFORMATEX
  EXPECT_EQ(MediaTypeToCaps(type), nullptr);
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(SetFormatBlock(type, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)));
  wave->wFormatTag = WAVE_FORMAT_PCM;
  wave->nSamplesPerSec = 8000;
  wave->wBitsPerSample = 16;  // no channels
  EXPECT_EQ(MediaTypeToCaps(type), nullptr);
  FreeMediaType(type);
}

TEST_F(CapsMediaTypeTest, CopyMediaTypeOwnsItsFormatBlock) {
  AM_MEDIA_TYPE type = FromCaps("video/x-raw, format=BGRx, width=4, height=4");
  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &type), S_OK);
  EXPECT_NE(copy.pbFormat, type.pbFormat);
  EXPECT_EQ(std::memcmp(copy.pbFormat, type.pbFormat, type.cbFormat), 0);
  FreeMediaType(type);
  EXPECT_EQ(FieldAt<int32_t>(copy, 48 + 4), 4);
  FreeMediaType(copy);
}

}  // namespace
