#include "platform/dshow/CapsMediaType.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <array>
#include <cstring>
#include <string_view>

namespace {

inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT{0xE06D8023, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM{0xE06D8022, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// Uncompressed video: GStreamer format name, subtype, bits per pixel, FourCC
// written into biCompression (0 for the RGB forms).
struct RawVideoRow {
  const char* format;
  GUID subtype;
  uint16_t bitCount;
  uint32_t compression;
};
constexpr std::array kRawVideo{
    RawVideoRow{"BGRx", MEDIASUBTYPE_RGB32, 32, 0},
    RawVideoRow{"BGR", MEDIASUBTYPE_RGB24, 24, 0},
    RawVideoRow{"RGB16", MEDIASUBTYPE_RGB565, 16, 0},
    RawVideoRow{"RGB15", MEDIASUBTYPE_RGB555, 16, 0},
    RawVideoRow{"YUY2", MEDIASUBTYPE_YUY2, 16, MakeFourCC('Y', 'U', 'Y', '2')},
    RawVideoRow{"UYVY", MEDIASUBTYPE_UYVY, 16, MakeFourCC('U', 'Y', 'V', 'Y')},
    RawVideoRow{"YV12", MEDIASUBTYPE_YV12, 12, MakeFourCC('Y', 'V', '1', '2')},
    RawVideoRow{"I420", MEDIASUBTYPE_I420, 12, MakeFourCC('I', '4', '2', '0')},
    RawVideoRow{"NV12", MEDIASUBTYPE_NV12, 12, MakeFourCC('N', 'V', '1', '2')},
};

// Compressed and container media: caps name, an optional integer field with
// the value it must have, major type and subtype.
struct CodedRow {
  const char* name;
  const char* field;
  int value;
  GUID major;
  GUID subtype;
};
const std::array kCoded{
    CodedRow{"video/x-h264", nullptr, 0, MEDIATYPE_Video, MEDIASUBTYPE_AVC1},
    CodedRow{"video/mpeg", "mpegversion", 1, MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
    CodedRow{"video/mpeg", "mpegversion", 2, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
    CodedRow{"video/mpeg", "mpegversion", 4, MEDIATYPE_Video, MEDIASUBTYPE_mp4v},
    CodedRow{"image/jpeg", nullptr, 0, MEDIATYPE_Video, MEDIASUBTYPE_MJPG},
    CodedRow{"video/x-dv", nullptr, 0, MEDIATYPE_Video, MEDIASUBTYPE_dvsd},
    CodedRow{"audio/mpeg", "mpegversion", 4, MEDIATYPE_Audio, MEDIASUBTYPE_AAC},
    CodedRow{"audio/mpeg", "mpegversion", 2, MEDIATYPE_Audio, MEDIASUBTYPE_AAC},
    CodedRow{"audio/mpeg", "layer", 3, MEDIATYPE_Audio, MEDIASUBTYPE_MP3},
    CodedRow{"audio/mpeg", "mpegversion", 1, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
    CodedRow{"audio/x-ac3", nullptr, 0, MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3},
    CodedRow{"video/x-msvideo", nullptr, 0, MEDIATYPE_Stream, MEDIASUBTYPE_Avi},
    CodedRow{"audio/x-wav", nullptr, 0, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE},
    CodedRow{"video/mpegts", nullptr, 0, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT},
    CodedRow{"video/mpeg", "systemstream", 1, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM},
};

bool FieldMatches(const GstStructure* structure, const CodedRow& row) {
  if (!row.field) return true;
  int value = 0;
  if (gst_structure_get_int(structure, row.field, &value)) return value == row.value;
  gboolean flag = FALSE;
  return gst_structure_get_boolean(structure, row.field, &flag) && static_cast<int>(flag) == row.value;
}

bool IsSystemStream(const GstStructure* structure) {
  gboolean system = FALSE;
  return gst_structure_get_boolean(structure, "systemstream", &system) && system;
}

REFERENCE_TIME FrameDuration(const GstStructure* structure) {
  int numerator = 0;
  int denominator = 0;
  if (!gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) || numerator <= 0) return 0;
  return static_cast<REFERENCE_TIME>(gst_util_uint64_scale_int_round(kUnitsPerSecond, denominator, numerator));
}

void FillVideoFormat(const GstStructure* structure, uint16_t bitCount, uint32_t compression, AM_MEDIA_TYPE& type) {
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(SetFormatBlock(type, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)));
  int width = 0;
  int height = 0;
  gst_structure_get_int(structure, "width", &width);
  gst_structure_get_int(structure, "height", &height);
  *info = VIDEOINFOHEADER{};
  info->rcSource = info->rcTarget = RECT{0, 0, width, height};
  info->AvgTimePerFrame = FrameDuration(structure);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biBitCount = bitCount;
  info->bmiHeader.biCompression = compression;
  info->bmiHeader.biSizeImage = static_cast<uint32_t>(int64_t{width} * height * bitCount / 8);
  type.lSampleSize = info->bmiHeader.biSizeImage;
}

void FillAudioFormat(const GstStructure* structure, uint16_t formatTag, int bitsPerSample, AM_MEDIA_TYPE& type) {
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(SetFormatBlock(type, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)));
  int channels = 0;
  int rate = 0;
  gst_structure_get_int(structure, "channels", &channels);
  gst_structure_get_int(structure, "rate", &rate);
  *wave = WAVEFORMATEX{};
  wave->wFormatTag = formatTag;
  wave->nChannels = static_cast<uint16_t>(channels);
  wave->nSamplesPerSec = static_cast<uint32_t>(rate);
  wave->wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
  wave->nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  wave->nAvgBytesPerSec = wave->nSamplesPerSec * wave->nBlockAlign;
}

bool RawVideoToMediaType(const GstStructure* structure, AM_MEDIA_TYPE& type) {
  const char* format = gst_structure_get_string(structure, "format");
  for (const RawVideoRow& row : kRawVideo) {
    if (format && std::string_view(format) == row.format) {
      type.majortype = MEDIATYPE_Video;
      type.subtype = row.subtype;
      type.bFixedSizeSamples = 1;
      FillVideoFormat(structure, row.bitCount, row.compression, type);
      return true;
    }
  }
  return false;
}

bool RawAudioToMediaType(const GstStructure* structure, AM_MEDIA_TYPE& type) {
  const char* name = gst_structure_get_string(structure, "format");
  const GstAudioFormatInfo* format = name ? gst_audio_format_get_info(gst_audio_format_from_string(name)) : nullptr;
  if (!format || format->format == GST_AUDIO_FORMAT_UNKNOWN) return false;
  const bool isFloat = GST_AUDIO_FORMAT_INFO_IS_FLOAT(format);
  type.majortype = MEDIATYPE_Audio;
  type.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = 1;
  FillAudioFormat(structure, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, GST_AUDIO_FORMAT_INFO_WIDTH(format), type);
  type.lSampleSize = reinterpret_cast<WAVEFORMATEX*>(type.pbFormat)->nBlockAlign;
  return true;
}

}  // namespace

AM_MEDIA_TYPE CapsStructureToMediaType(const GstStructure* structure) {
  AM_MEDIA_TYPE type;
  const std::string_view name = gst_structure_get_name(structure);
  if (name == "video/x-raw") {
    RawVideoToMediaType(structure, type);
    return type;
  }
  if (name == "audio/x-raw") {
    RawAudioToMediaType(structure, type);
    return type;
  }
  if (name == "video/x-dv" && IsSystemStream(structure)) {
    type.majortype = MEDIATYPE_Interleaved;
    type.subtype = MEDIASUBTYPE_dvsd;
    return type;
  }
  for (const CodedRow& row : kCoded) {
    if (name != row.name || !FieldMatches(structure, row)) continue;
    if (row.major != MEDIATYPE_Stream && IsSystemStream(structure)) continue;
    type.majortype = row.major;
    type.subtype = row.subtype;
    type.bTemporalCompression = row.major == MEDIATYPE_Video;
    if (row.major == MEDIATYPE_Video) FillVideoFormat(structure, 24, row.subtype.Data1, type);
    if (row.major == MEDIATYPE_Audio) FillAudioFormat(structure, static_cast<uint16_t>(row.subtype.Data1 & 0xFFFF), 0, type);
    return type;
  }
  return type;
}

AM_MEDIA_TYPE FirstMediaType(GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return AM_MEDIA_TYPE{};
  return CapsStructureToMediaType(gst_caps_get_structure(caps, 0));
}

bool CapsNamed(GstCaps* caps, const char* name) {
  return caps && gst_caps_get_size(caps) > 0 && gst_structure_has_name(gst_caps_get_structure(caps, 0), name);
}

namespace {

GstCaps* VideoInfoCaps(const AM_MEDIA_TYPE& type, GstCaps* caps) {
  if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return caps;
  if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return caps;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));
  const BITMAPINFOHEADER* header = nullptr;
  BITMAPINFOHEADER header2;
  if (type.formattype == FORMAT_VideoInfo2) {
    if (type.cbFormat < sizeof(VIDEOINFOHEADER2)) return caps;
    std::memcpy(&header2, type.pbFormat + offsetof(VIDEOINFOHEADER2, bmiHeader), sizeof(header2));
    header = &header2;
  } else {
    header = &info.bmiHeader;
  }
  if (header->biWidth > 0 && header->biHeight != 0) {
    gst_caps_set_simple(caps, "width", G_TYPE_INT, header->biWidth, "height", G_TYPE_INT,
                        header->biHeight < 0 ? -header->biHeight : header->biHeight, nullptr);
  }
  if (info.AvgTimePerFrame > 0) {
    int numerator = 0;
    int denominator = 0;
    gst_util_double_to_fraction(static_cast<double>(kUnitsPerSecond) / static_cast<double>(info.AvgTimePerFrame),
                                &numerator, &denominator);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
  }
  return caps;
}

GstCaps* WaveCaps(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  WAVEFORMATEX wave;
  std::memcpy(&wave, type.pbFormat, sizeof(wave));
  const bool isFloat = wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if ((wave.wFormatTag != WAVE_FORMAT_PCM && !isFloat) || wave.nChannels == 0 || wave.nSamplesPerSec == 0) return nullptr;
  const GstAudioFormat format =
      gst_audio_format_build_integer(!isFloat && wave.wBitsPerSample != 8, G_LITTLE_ENDIAN, wave.wBitsPerSample,
                                     wave.wBitsPerSample);
  const GstAudioFormat chosen =
      isFloat ? (wave.wBitsPerSample == 64 ? GST_AUDIO_FORMAT_F64LE : GST_AUDIO_FORMAT_F32LE) : format;
  if (chosen == GST_AUDIO_FORMAT_UNKNOWN) return nullptr;
  GstAudioInfo info;
  gst_audio_info_set_format(&info, chosen, static_cast<int>(wave.nSamplesPerSec), wave.nChannels, nullptr);
  return gst_audio_info_to_caps(&info);
}

}  // namespace

GstCaps* MediaTypeToCaps(const AM_MEDIA_TYPE& type) {
  if (type.majortype == MEDIATYPE_Audio && (type.subtype == MEDIASUBTYPE_PCM || type.subtype == MEDIASUBTYPE_IEEE_FLOAT))
    return WaveCaps(type);
  if (type.majortype == MEDIATYPE_Video) {
    for (const RawVideoRow& row : kRawVideo) {
      if (row.subtype == type.subtype)
        return VideoInfoCaps(type, gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, row.format, nullptr));
    }
  }
  if (type.majortype == MEDIATYPE_Interleaved && type.subtype == MEDIASUBTYPE_dvsd)
    return gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, TRUE, nullptr);
  for (const CodedRow& row : kCoded) {
    if (row.major != type.majortype || row.subtype != type.subtype) continue;
    GstCaps* caps = gst_caps_new_empty_simple(row.name);
    if (row.field && std::string_view(row.field) == "systemstream")
      gst_caps_set_simple(caps, row.field, G_TYPE_BOOLEAN, TRUE, nullptr);
    else if (row.field)
      gst_caps_set_simple(caps, row.field, G_TYPE_INT, row.value, nullptr);
    return row.major == MEDIATYPE_Video ? VideoInfoCaps(type, caps) : caps;
  }
  return nullptr;
}
