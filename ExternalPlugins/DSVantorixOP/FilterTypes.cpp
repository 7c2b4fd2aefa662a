#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"

#include <algorithm>
#include <array>

#include "platform/dshow/MediaType.h"

namespace {

constexpr GUID RgbSubtype(uint32_t data1) {
  return GUID{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

constexpr std::array kUncompressedVideo{
    RgbSubtype(0xE436EB78),  // RGB1
    RgbSubtype(0xE436EB79),  // RGB4
    MEDIASUBTYPE_RGB555,
    MEDIASUBTYPE_RGB565,
    RgbSubtype(0xE436EB7A),  // RGB8
    FourCCSubtype("7R16"),
    FourCCSubtype("9R16"),
    MEDIASUBTYPE_RGB24,
    MEDIASUBTYPE_RGB32,
    FourCCSubtype("Y211"),
    FourCCSubtype("Y411"),
    FourCCSubtype("Y41P"),
    FourCCSubtype("YUY2"),
    FourCCSubtype("YUYV"),
    FourCCSubtype("YV12"),
    FourCCSubtype("YVU9"),
    FourCCSubtype("YVYU"),
    FourCCSubtype("UYVY"),
};
constexpr std::array kDvsd{FourCCSubtype("DVSD"), FourCCSubtype("dvsd")};
constexpr std::array kDv25{FourCCSubtype("dv25")};
constexpr std::array kDv50{FourCCSubtype("dv50")};
constexpr std::array kDvh1{FourCCSubtype("dvh1")};
constexpr std::array kMpeg1Video{MEDIASUBTYPE_MPEG1Payload};
constexpr std::array kMpeg2Video{MEDIASUBTYPE_MPEG2_VIDEO};
constexpr std::array kMpeg4Video{FourCCSubtype("mp4v")};
constexpr std::array kAvc{GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
                          FourCCSubtype("AVC1")};
constexpr std::array kMjpeg{FourCCSubtype("MJPG"), FourCCSubtype("dmb1")};
constexpr std::array kJpeg2000{FourCCSubtype("MJ2C"), FourCCSubtype("MJP2")};
constexpr std::array kWmv{FourCCSubtype("WMV1"), FourCCSubtype("WMV2"), FourCCSubtype("WMV3")};
constexpr std::array kVc1{FourCCSubtype("WVC1")};

constexpr std::array kPcmAudio{MEDIASUBTYPE_WAVE, MEDIASUBTYPE_PCM};
constexpr std::array kMpegAudio{MEDIASUBTYPE_MPEG2_AUDIO, FourCCSubtype(0x0050)};
constexpr std::array kAacAudio{FourCCSubtype(0x00FF)};
constexpr std::array kAudio204{GUID{0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}}};
constexpr std::array kWmaAudio{FourCCSubtype(0x0161), FourCCSubtype(0x0162), FourCCSubtype(0x0163)};
constexpr std::array kAc3Audio{MEDIASUBTYPE_DOLBY_AC3};

using enum FilterListKind;

constexpr std::array<FilterTypeRow, 29> kTable{{
    {1, Demultiplexer, {}, false},
    {2, Demultiplexer, {}, false},
    {3, Demultiplexer, {}, false},
    {4, Demultiplexer, {}, false},
    {5, Demultiplexer, {}, false},
    {6, Demultiplexer, {}, false},
    {7, Demultiplexer, {}, false},
    {8, Demultiplexer, {}, false},
    {101, VideoDecoder, kUncompressedVideo, true},
    {102, VideoDecoder, kDvsd, false},
    {103, VideoDecoder, kDv25, false},
    {104, VideoDecoder, kDv50, false},
    {105, VideoDecoder, kDvh1, false},
    {106, VideoDecoder, kMpeg1Video, false},
    {107, VideoDecoder, kMpeg2Video, false},
    {108, VideoDecoder, kMpeg4Video, false},
    {109, VideoDecoder, kAvc, false},
    {110, VideoDecoder, kMjpeg, false},
    {111, VideoDecoder, kJpeg2000, false},
    {112, VideoDecoder, kWmv, false},
    {113, VideoDecoder, kVc1, false},
    {201, AudioDecoder, kPcmAudio, true},
    {202, AudioDecoder, kMpegAudio, false},
    {203, AudioDecoder, kAacAudio, false},
    {204, AudioDecoder, kAudio204, false},
    {205, AudioDecoder, kWmaAudio, false},
    {206, AudioDecoder, kAc3Audio, false},
    {kVideoRendererList, VideoRenderer, {}, false},
    {kAudioRendererList, AudioRenderer, {}, false},
}};

}  // namespace

std::span<const FilterTypeRow> FilterTypeTable() { return kTable; }

const FilterTypeRow* FindDecoderRow(FilterListKind kind, const GUID& subtype) {
  const auto row = std::ranges::find_if(kTable, [&](const FilterTypeRow& candidate) {
    return candidate.kind == kind && std::ranges::find(candidate.subtypes, subtype) != candidate.subtypes.end();
  });
  return row == kTable.end() ? nullptr : &*row;
}
