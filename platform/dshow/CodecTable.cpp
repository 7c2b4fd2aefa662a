#include "platform/dshow/CodecTable.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr GUID MpegSubtype(uint32_t data1) {
  return GUID{data1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
}

constexpr GUID RgbSubtype(uint32_t data1) {
  return GUID{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = MpegSubtype(0xE06D8023);
constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = MpegSubtype(0xE06D8022);
// H.264 as start-code-delimited byte stream, as an MPEG-2 demultiplexer delivers it.
constexpr GUID MEDIASUBTYPE_H264_ByteStream{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID MEDIASUBTYPE_AMR{0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}};

constexpr uint32_t FourCC(const char (&code)[5]) { return MakeFourCC(code[0], code[1], code[2], code[3]); }

// A format named by its FourCC or format tag, in the standard subtype form.
constexpr CodecRow Tagged(const char* caps, const char* field, const char* value, const GUID& major, uint32_t tag,
                          const char* parser, uint32_t list) {
  return {caps, field, value, major, FourCCSubtype(tag), tag, 0, parser, list, false};
}

// Uncompressed video of a GStreamer format.
constexpr CodecRow RawVideo(const char* format, const GUID& subtype, uint32_t tag, uint16_t bitCount, uint32_t list) {
  return {"video/x-raw", "format", format, MEDIATYPE_Video, subtype, tag, bitCount, nullptr, list, true};
}

// Uncompressed video GStreamer has no format for: the AVI reader hands it
// out under its FourCC as a stream of unknown type.
constexpr CodecRow UnknownAviVideo(const char (&code)[5], uint16_t bitCount) {
  return {"video/x-avi-unknown", "fourcc", nullptr, MEDIATYPE_Video, FourCCSubtype(code), FourCC(code), bitCount,
          nullptr, 101, true};
}

using namespace std::string_view_literals;

// Rows are matched in order: a row with a field before the row of the same
// media name without one.
const std::array kRows = [] {
  const GUID& V = MEDIATYPE_Video;
  const GUID& A = MEDIATYPE_Audio;
  return std::array{
      // Uncompressed video (list 101: straight to the renderer when no listed decoder takes it).
      RawVideo("BGRx", MEDIASUBTYPE_RGB32, 0, 32, 101),
      RawVideo("BGR", MEDIASUBTYPE_RGB24, 0, 24, 101),
      RawVideo("RGB16", MEDIASUBTYPE_RGB565, 0, 16, 101),
      RawVideo("RGB15", MEDIASUBTYPE_RGB555, 0, 16, 101),
      RawVideo("RGB8P", MEDIASUBTYPE_RGB8, 0, 8, 101),
      RawVideo("YUY2", MEDIASUBTYPE_YUY2, FourCC("YUY2"), 16, 101),
      RawVideo("UYVY", MEDIASUBTYPE_UYVY, FourCC("UYVY"), 16, 101),
      RawVideo("YVYU", FourCCSubtype("YVYU"), FourCC("YVYU"), 16, 101),
      RawVideo("YV12", MEDIASUBTYPE_YV12, FourCC("YV12"), 12, 101),
      RawVideo("YVU9", FourCCSubtype("YVU9"), FourCC("YVU9"), 9, 101),
      RawVideo("IYU1", FourCCSubtype("Y411"), FourCC("Y411"), 12, 101),
      RawVideo("I420", MEDIASUBTYPE_I420, FourCC("I420"), 12, 0),
      RawVideo("NV12", MEDIASUBTYPE_NV12, FourCC("NV12"), 12, 0),
      // 1- and 4-bit RGB: no GStreamer reader delivers them (no caps); they
      // belong to the list all the same.
      CodecRow{nullptr, nullptr, nullptr, V, RgbSubtype(0xE436EB78), 0, 1, nullptr, 101, true},
      CodecRow{nullptr, nullptr, nullptr, V, RgbSubtype(0xE436EB79), 0, 4, nullptr, 101, true},
      UnknownAviVideo("YUYV", 16),
      UnknownAviVideo("Y211", 8),
      UnknownAviVideo("Y41P", 12),
      UnknownAviVideo("7R16", 16),
      UnknownAviVideo("9R16", 16),
      // Interleaved DV: audio and video in one stream, for a DV splitter.
      CodecRow{"video/x-dv", "systemstream", "true", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FourCC("dvsd"), 0,
               nullptr, 0},
      // Coded video.
      Tagged("video/x-dv", "format", "DVSD", V, FourCC("DVSD"), nullptr, 102),
      Tagged("video/x-dv", "format", "dv25", V, FourCC("dv25"), nullptr, 103),
      Tagged("video/x-dv", "format", "dv50", V, FourCC("dv50"), nullptr, 104),
      Tagged("video/x-dv", "format", "dvh1", V, FourCC("dvh1"), nullptr, 105),
      Tagged("video/x-dv", nullptr, nullptr, V, FourCC("dvsd"), nullptr, 102),
      CodecRow{"video/mpeg", "mpegversion", "1", V, MEDIASUBTYPE_MPEG1Payload, FourCC("MPG1"), 0, "mpegvideoparse",
               106},
      CodecRow{"video/mpeg", "mpegversion", "2", V, MEDIASUBTYPE_MPEG2_VIDEO, FourCC("MPG2"), 0, "mpegvideoparse", 107},
      Tagged("video/mpeg", "mpegversion", "4", V, FourCC("mp4v"), "mpeg4videoparse", 108),
      Tagged("video/x-h264", nullptr, nullptr, V, FourCC("AVC1"), "h264parse", 109),
      // The parser before every H.264 decoder delivers one form whatever the
      // container held: the start-code form has no caps of its own here.
      CodecRow{nullptr, nullptr, nullptr, V, MEDIASUBTYPE_H264_ByteStream, FourCC("H264"), 0, nullptr, 109},
      Tagged("image/jpeg", nullptr, nullptr, V, FourCC("MJPG"), nullptr, 110),
      Tagged("image/x-j2c", nullptr, nullptr, V, FourCC("MJ2C"), nullptr, 111),
      Tagged("image/x-jpc", nullptr, nullptr, V, FourCC("MJP2"), nullptr, 111),
      Tagged("video/x-wmv", "wmvversion", "1", V, FourCC("WMV1"), nullptr, 112),
      Tagged("video/x-wmv", "wmvversion", "2", V, FourCC("WMV2"), nullptr, 112),
      Tagged("video/x-wmv", "format", "WVC1", V, FourCC("WVC1"), nullptr, 113),
      Tagged("video/x-wmv", "wmvversion", "3", V, FourCC("WMV3"), nullptr, 112),
      Tagged("video/x-h265", nullptr, nullptr, V, FourCC("HEVC"), "h265parse", 0),
      Tagged("video/x-vp8", nullptr, nullptr, V, FourCC("VP80"), nullptr, 0),
      Tagged("video/x-vp9", nullptr, nullptr, V, FourCC("VP90"), nullptr, 0),
      Tagged("video/x-av1", nullptr, nullptr, V, FourCC("AV01"), nullptr, 0),
      Tagged("video/x-prores", nullptr, nullptr, V, FourCC("apcn"), nullptr, 0),
      Tagged("video/x-dnxhd", nullptr, nullptr, V, FourCC("AVdn"), nullptr, 0),
      // Audio: uncompressed audio is built from its sample format (CapsMediaType.cpp),
      // floating-point samples (of any width) under a subtype of their own.
      CodecRow{"audio/x-raw", "format", "F32LE", A, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 0, nullptr, 0, true},
      CodecRow{"audio/x-raw", nullptr, nullptr, A, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 0, nullptr, 201, true},
      // A WAVE file's own subtype as an audio stream: no reader delivers it (no caps).
      CodecRow{nullptr, nullptr, nullptr, A, MEDIASUBTYPE_WAVE, WAVE_FORMAT_PCM, 0, nullptr, 201, true},
      Tagged("audio/mpeg", "mpegversion", "4", A, 0x00FF, "aacparse", 203),
      Tagged("audio/mpeg", "mpegversion", "2", A, 0x00FF, "aacparse", 203),
      Tagged("audio/mpeg", "layer", "3", A, 0x0055, "mpegaudioparse", 0),
      Tagged("audio/mpeg", "mpegaudioversion", "1", A, 0x0050, "mpegaudioparse", 202),
      CodecRow{"audio/mpeg", "mpegversion", "1", A, MEDIASUBTYPE_MPEG2_AUDIO, 0x0050, 0, "mpegaudioparse", 202},
      CodecRow{"audio/x-ac3", nullptr, nullptr, A, MEDIASUBTYPE_DOLBY_AC3, 0x2000, 0, "ac3parse", 206},
      CodecRow{"audio/AMR", nullptr, nullptr, A, MEDIASUBTYPE_AMR, 0x7A21, 0, nullptr, 204},
      Tagged("audio/x-wma", "wmaversion", "2", A, 0x0161, nullptr, 205),
      Tagged("audio/x-wma", "wmaversion", "3", A, 0x0162, nullptr, 205),
      Tagged("audio/x-wma", "wmaversion", "4", A, 0x0163, nullptr, 205),
      Tagged("audio/x-flac", nullptr, nullptr, A, 0xF1AC, "flacparse", 0),
      Tagged("audio/x-vorbis", nullptr, nullptr, A, 0x674F, nullptr, 0),
      Tagged("audio/x-opus", nullptr, nullptr, A, 0x704F, nullptr, 0),
      Tagged("audio/x-alaw", nullptr, nullptr, A, 0x0006, nullptr, 0),
      Tagged("audio/x-mulaw", nullptr, nullptr, A, 0x0007, nullptr, 0),
      // Containers, as a file source's output.
      CodecRow{"video/x-msvideo", nullptr, nullptr, MEDIATYPE_Stream, MEDIASUBTYPE_Avi, 0, 0, nullptr, 0},
      CodecRow{"audio/x-wav", nullptr, nullptr, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, 0, 0, nullptr, 0},
      CodecRow{"video/mpegts", nullptr, nullptr, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, 0, 0, nullptr, 0},
      CodecRow{"video/mpeg", "systemstream", "true", MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 0, 0, nullptr, 0},
  };
}();

// A field without a value text holds the row's tag (a FourCC as a number).
std::string ValueOf(const CodecRow& row) { return row.value ? row.value : std::to_string(row.tag); }

bool FieldMatches(const GstStructure* structure, const CodecRow& row) {
  if (!row.field) return true;
  const std::string wanted = ValueOf(row);
  int number = 0;
  if (gst_structure_get_int(structure, row.field, &number)) return std::to_string(number) == wanted;
  gboolean flag = FALSE;
  if (gst_structure_get_boolean(structure, row.field, &flag)) return (flag ? "true"sv : "false"sv) == wanted;
  const char* text = gst_structure_get_string(structure, row.field);
  return text && wanted == text;
}

bool IsSystemStream(const GstStructure* structure) {
  gboolean system = FALSE;
  return gst_structure_get_boolean(structure, "systemstream", &system) && system;
}

}  // namespace

std::span<const CodecRow> CodecTable() { return kRows; }

const CodecRow* FindCodecRow(const GstStructure* structure) {
  const std::string_view name = gst_structure_get_name(structure);
  for (const CodecRow& row : kRows) {
    if (!row.caps || name != row.caps || !FieldMatches(structure, row)) continue;
    // A multiplexed stream is a container, never one of its elementary streams.
    if (row.major != MEDIATYPE_Stream && row.major != MEDIATYPE_Interleaved && IsSystemStream(structure)) continue;
    return &row;
  }
  return nullptr;
}

const CodecRow* FindCodecRow(const GUID& major, const GUID& subtype) {
  for (const CodecRow& row : kRows) {
    if (row.caps && row.major == major && row.subtype == subtype) return &row;
  }
  return nullptr;
}

bool IsUncompressed(const GUID& major, const GUID& subtype) {
  for (const CodecRow& row : kRows) {
    if (row.major == major && row.subtype == subtype) return row.raw;
  }
  const std::string name = UnnamedMediaName(subtype);
  return std::any_of(kRows.begin(), kRows.end(), [&](const CodecRow& row) {
    return row.raw && row.caps && row.major == major && name.starts_with(std::string(row.caps) + ",");
  });
}

GstCaps* CodecRowCaps(const CodecRow& row) {
  GstCaps* caps = gst_caps_new_empty_simple(row.caps);
  if (!row.field) return caps;
  const std::string value = ValueOf(row);
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (value == "true" || value == "false")
    gst_caps_set_simple(caps, row.field, G_TYPE_BOOLEAN, value == "true", nullptr);
  else if (!value.empty() && *end == '\0')
    gst_caps_set_simple(caps, row.field, G_TYPE_INT, static_cast<int>(number), nullptr);
  else
    gst_caps_set_simple(caps, row.field, G_TYPE_STRING, value.c_str(), nullptr);
  return caps;
}

namespace {

// The caps behind the subtypes of unnamed media seen so far.
struct UnnamedMedia {
  std::mutex mutex;
  std::map<std::string, std::string> names;  // by the subtype's text
};

UnnamedMedia& TheUnnamedMedia() {
  static UnnamedMedia media;
  return media;
}

}  // namespace

GUID UnnamedSubtype(std::string_view caps, uint32_t fourcc) {
  const GUID subtype = fourcc != 0 ? FourCCSubtype(fourcc) : NameBasedGuid(caps);
  UnnamedMedia& media = TheUnnamedMedia();
  std::lock_guard lock(media.mutex);
  media.names.try_emplace(GuidToString(subtype), caps);
  return subtype;
}

std::string UnnamedMediaName(const GUID& subtype) {
  UnnamedMedia& media = TheUnnamedMedia();
  std::lock_guard lock(media.mutex);
  const auto found = media.names.find(GuidToString(subtype));
  return found == media.names.end() ? std::string() : found->second;
}

std::string MediaTypeName(const AM_MEDIA_TYPE& type) {
  if (const CodecRow* row = FindCodecRow(type.majortype, type.subtype))
    return row->field ? std::string(row->caps) + ", " + row->field + "=" + ValueOf(*row) : row->caps;
  const std::string name = UnnamedMediaName(type.subtype);
  return name.empty() ? GuidToString(type.subtype) : name;
}
