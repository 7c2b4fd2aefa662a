/*
 * Translates between GStreamer caps and DirectShow media types, in both directions. From caps, raw
 * audio is described directly, other media through its codec table row, and media without a row
 * gets a subtype registered together with caps text that names it again. On the way back, PCM and
 * float audio is rebuilt from the wave format block, and the rest from the table or from that
 * text, with picture size and frame rate added for video. The functions here keep no state of
 * their own; what links the two directions for media without a row is the subtype.
 */
#include "platform/dshow/CapsMediaType.h"

#include "platform/dshow/CodecTable.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Computes kUnitsPerSecond * denominator / numerator, rounded: with ten million units a second,
// 30000/1001 gives 333667. A missing rate or one of 0/1 answers 0, which also keeps the numerator
// from dividing by zero.
REFERENCE_TIME FrameDuration(const GstStructure* structure) {
  int numerator = 0;
  int denominator = 0;
  if (!gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) || numerator <= 0) return 0;
  return static_cast<REFERENCE_TIME>(gst_util_uint64_scale_int_round(kUnitsPerSecond, denominator, numerator));
}

// A width or height the caps lack stays 0, since a failed gst_structure_get_int leaves its output
// alone; the image size is then 0 too.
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
  // Widened before multiplying: 16384 x 16384 at 24 bits is 6442450944 bits, too many for 32 bits,
  // while the 805306368 bytes left after the division fit.
  info->bmiHeader.biSizeImage = static_cast<uint32_t>(int64_t{width} * height * bitCount / 8);
  type.lSampleSize = info->bmiHeader.biSizeImage;
}

// Block alignment and byte rate follow from the sample width: 2 channels of 16 bits at 48000 Hz
// give 4 and 192000. Callers pass 0 bits for compressed audio, which makes both 0.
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

// Answers false before touching `type` when the sample format is missing or unknown, so the caller
// can go on to the codec table with a clean type.
bool RawAudioToMediaType(const GstStructure* structure, AM_MEDIA_TYPE& type) {
  const char* name = gst_structure_get_string(structure, "format");
  const GstAudioFormatInfo* format = name ? gst_audio_format_get_info(gst_audio_format_from_string(name)) : nullptr;
  if (!format || format->format == GST_AUDIO_FORMAT_UNKNOWN) return false;
  const bool isFloat = GST_AUDIO_FORMAT_INFO_IS_FLOAT(format);
  type.majortype = MEDIATYPE_Audio;
  type.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = 1;
  // The width is the room a sample takes, not its significant bits: S24_32LE has a depth of 24 but
  // counts as 32 here, so that the block alignment matches the data.
  FillAudioFormat(structure, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, GST_AUDIO_FORMAT_INFO_WIDTH(format), type);
  // Read back from the format block, so this has to come after FillAudioFormat.
  type.lSampleSize = reinterpret_cast<WAVEFORMATEX*>(type.pbFormat)->nBlockAlign;
  return true;
}


// The major type of media the table does not name, from its media name.
GUID MajorTypeOfName(std::string_view name) {
  if (name.starts_with("video/") || name.starts_with("image/")) return MEDIATYPE_Video;
  if (name.starts_with("audio/")) return MEDIATYPE_Audio;
  if (name.starts_with("text/") || name.starts_with("subpicture/") || name.starts_with("closedcaption/") ||
      name.find("subtitle") != std::string_view::npos || name == "application/x-ssa" || name == "application/x-ass")
    return MEDIATYPE_Text;
  return MEDIATYPE_Stream;
}

// The FourCC of media the table does not name: the one a reader found for
// a stream it does not know, or that of an uncompressed video format; 0 for none.
uint32_t FourCCOf(const GstStructure* structure, std::string_view name) {
  if (name == "video/x-raw") {
    const char* format = gst_structure_get_string(structure, "format");
    return format ? gst_video_format_to_fourcc(gst_video_format_from_string(format)) : 0;
  }
  int fourcc = 0;
  return gst_structure_get_int(structure, "fourcc", &fourcc) ? static_cast<uint32_t>(fourcc) : 0;
}

// Bits per pixel of an uncompressed video format, where the picture size is known.
uint16_t RawBitCount(const GstStructure* structure) {
  const char* format = gst_structure_get_string(structure, "format");
  int width = 0;
  int height = 0;
  GstVideoInfo info;
  // The order matters: `info` is only read once gst_video_info_set_format has filled it, and the
  // size checks keep the division below from a zero divisor.
  if (!format || !gst_structure_get_int(structure, "width", &width) ||
      !gst_structure_get_int(structure, "height", &height) || width <= 0 || height <= 0 ||
      !gst_video_info_set_format(&info, gst_video_format_from_string(format), static_cast<guint>(width),
                                 static_cast<guint>(height)))
    return 0;
  // An average over all planes: I420 at 1920 x 1080 takes 3110400 bytes, times 8 over 2073600
  // pixels is 12.
  return static_cast<uint16_t>(GST_VIDEO_INFO_SIZE(&info) * 8 / (static_cast<gsize>(width) * height));
}

// Media the table does not name keep their kind: a subtype of their own (of
// their FourCC, else derived from their media name), and a format block
// filled from what the caps say.
void UnnamedToMediaType(const GstStructure* structure, std::string_view name, AM_MEDIA_TYPE& type) {
  // An encrypted stream (a demultiplexer names what it holds) is of its
  // media's kind: video or audio that nothing here decrypts, never data.
  const char* original = gst_structure_get_string(structure, "original-media-type");
  type.majortype = MajorTypeOfName(original ? original : name);
  const uint32_t fourcc = FourCCOf(structure, name);
  // What names the media again when the type goes back to caps.
  std::string caps(name);
  if (original) caps = caps + ", original-media-type=" + original;
  if (fourcc != 0) {
    const char* field = name == "video/x-raw" ? "format" : "fourcc";
    // A nonzero FourCC was read from this same field, so the value exists. Serializing gives the
    // form the caps parser reads, as in "video/x-raw, format=I420"; the string is ours to free.
    gchar* value = gst_value_serialize(gst_structure_get_value(structure, field));
    caps = caps + ", " + field + "=" + (value ? value : "");
    g_free(value);
  }
  type.subtype = UnnamedSubtype(caps, fourcc);
  if (type.majortype == MEDIATYPE_Video) {
    const bool uncompressed = name == "video/x-raw";
    type.bFixedSizeSamples = uncompressed;
    type.bTemporalCompression = !uncompressed;
    // Compressed video has no real bit depth; 24 is a nominal one, from which the image size is
    // also computed.
    FillVideoFormat(structure, uncompressed ? RawBitCount(structure) : 24, fourcc, type);
  } else if (type.majortype == MEDIATYPE_Audio) {
    FillAudioFormat(structure, static_cast<uint16_t>(fourcc), 0, type);
  }
}

}  // namespace

// Tries raw audio, then the codec table, then the fallback for media without a row, so every
// structure yields a type.
AM_MEDIA_TYPE CapsStructureToMediaType(const GstStructure* structure) {
  AM_MEDIA_TYPE type;
  const std::string_view name = gst_structure_get_name(structure);
  if (name == "audio/x-raw" && RawAudioToMediaType(structure, type)) return type;
  const CodecRow* row = FindCodecRow(structure);
  if (!row) {
    UnnamedToMediaType(structure, name, type);
    return type;
  }
  type.majortype = row->major;
  type.subtype = row->subtype;
  if (row->major == MEDIATYPE_Video) {
    // A bit count of 0 in a row marks compressed video.
    const bool uncompressed = row->bitCount != 0;
    type.bFixedSizeSamples = uncompressed;
    type.bTemporalCompression = !uncompressed;
    FillVideoFormat(structure, uncompressed ? row->bitCount : 24, row->tag, type);
  }
  // The tag column serves both kinds: a compression code for video above, a wave format tag for
  // audio here.
  if (row->major == MEDIATYPE_Audio) FillAudioFormat(structure, static_cast<uint16_t>(row->tag), 0, type);
  return type;
}

// One type per structure, in the order of the caps. Null, ANY and empty caps give an empty list.
std::vector<AM_MEDIA_TYPE> MediaTypesOf(GstCaps* caps) {
  std::vector<AM_MEDIA_TYPE> types;
  if (!caps || gst_caps_is_any(caps)) return types;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) types.push_back(CapsStructureToMediaType(gst_caps_get_structure(caps, i)));
  return types;
}

AM_MEDIA_TYPE FirstMediaType(GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return AM_MEDIA_TYPE{};
  return CapsStructureToMediaType(gst_caps_get_structure(caps, 0));
}

// Looks at the first structure only; null or empty caps match no name.
bool CapsNamed(GstCaps* caps, const char* name) {
  return caps && gst_caps_get_size(caps) > 0 && gst_structure_has_name(gst_caps_get_structure(caps, 0), name);
}

namespace {

// Changes `caps` in place and hands the same pointer back, so it must be writable. A format block
// of another kind or too short leaves the caps as they were, without size or rate.
GstCaps* VideoInfoCaps(const AM_MEDIA_TYPE& type, GstCaps* caps) {
  if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return caps;
  if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return caps;
  VIDEOINFOHEADER info;
  // Both header versions begin with the same fields up to AvgTimePerFrame, so this copy serves the
  // frame rate for either. The bitmap header sits at a different offset in VIDEOINFOHEADER2 and is
  // copied separately, after a check against the larger size.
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
  // A negative height marks a top-down picture; caps take the plain size, so -1080 becomes 1080.
  if (header->biWidth > 0 && header->biHeight != 0) {
    gst_caps_set_simple(caps, "width", G_TYPE_INT, header->biWidth, "height", G_TYPE_INT,
                        header->biHeight < 0 ? -header->biHeight : header->biHeight, nullptr);
  }
  if (info.AvgTimePerFrame > 0) {
    int numerator = 0;
    int denominator = 0;
    // The reverse of FrameDuration: with ten million units a second, a duration of 400000 is 25.0,
    // hence 25/1.
    gst_util_double_to_fraction(static_cast<double>(kUnitsPerSecond) / static_cast<double>(info.AvgTimePerFrame),
                                &numerator, &denominator);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
  }
  return caps;
}

// Answers new caps that the caller owns, or null when the block is not usable PCM or float audio.
GstCaps* WaveCaps(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  WAVEFORMATEX wave;
  std::memcpy(&wave, type.pbFormat, sizeof(wave));
  const bool isFloat = wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if ((wave.wFormatTag != WAVE_FORMAT_PCM && !isFloat) || wave.nChannels == 0 || wave.nSamplesPerSec == 0) return nullptr;
  // PCM of 8 bits is unsigned and wider PCM signed, so 8 gives U8 and 16 gives S16LE.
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

// The caller owns the caps returned; null means the type has no counterpart.
GstCaps* MediaTypeToCaps(const AM_MEDIA_TYPE& type) {
  if (type.majortype == MEDIATYPE_Audio && (type.subtype == MEDIASUBTYPE_PCM || type.subtype == MEDIASUBTYPE_IEEE_FLOAT))
    return WaveCaps(type);
  const CodecRow* row = FindCodecRow(type.majortype, type.subtype);
  if (!row) {
    // Gets back the caps text that UnnamedToMediaType stored with the subtype. Parsing it can
    // fail, hence the null check before video details are added.
    const std::string name = UnnamedMediaName(type.subtype);
    GstCaps* caps = name.empty() ? nullptr : gst_caps_from_string(name.c_str());
    return caps && type.majortype == MEDIATYPE_Video ? VideoInfoCaps(type, caps) : caps;
  }
  GstCaps* caps = CodecRowCaps(*row);
  return row->major == MEDIATYPE_Video ? VideoInfoCaps(type, caps) : caps;
}
