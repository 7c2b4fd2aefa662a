// The demultiplexer of each container, the decoder of each coded stream and
// the two renderers.

#include "tools/vxplaycheck/StockPreferences.h"

#include "platform/dshow/FilterRegistry.h"

namespace {

constexpr TPreferenceRow kPreferences[] = {
    {1, CLSID_AviSplitter},       {3, CLSID_MPEG1Splitter},  {4, CLSID_MPEG2Demultiplexer},
    {5, CLSID_MP4Splitter},       {6, CLSID_MXFSplitter},    {7, CLSID_MatroskaSplitter},
    {8, CLSID_WAVEParser},        {102, CLSID_DVVideoCodec}, {106, CLSID_CMpegVideoCodec},
    {107, CLSID_CMpegVideoCodec}, {109, CLSID_H264Decoder},  {110, CLSID_MjpegDec},
    {202, CLSID_CMpegAudioCodec}, {203, CLSID_AACDecoder},   {206, CLSID_AC3Decoder},
    {301, CLSID_VideoRenderer},   {401, CLSID_DSoundRender},
};

}  // namespace

std::span<const TPreferenceRow> StockPreferences() { return kPreferences; }
