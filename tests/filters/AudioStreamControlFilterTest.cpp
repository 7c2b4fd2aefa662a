// The audio stream-control filter fed by a synthetic source: a sample is
// expected to last what its bytes take at the connection's byte rate.

#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"

#include <gtest/gtest.h>

#include "StreamControlTestSupport.h"

namespace {

using Records = std::vector<TimeStampDiscontinuity>;

// 48 kHz, 16-bit stereo: 192,000 bytes a second, a tenth of a second in 19,200.
constexpr int32_t kTenth = 19200;

WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

AM_MEDIA_TYPE AudioType(const WAVEFORMATEX& format, uint32_t formatSize = sizeof(WAVEFORMATEX),
                        const GUID& sub = MEDIASUBTYPE_PCM) {
  AM_MEDIA_TYPE type = MediaType(MEDIATYPE_Audio, sub, FORMAT_WaveFormatEx, formatSize);
  std::memcpy(type.pbFormat, &format, std::min<size_t>(formatSize, sizeof format));
  return type;
}

ComPtr<CVXAudioStreamControlFilter> NewAudioFilter() { return NewFilterObject<CVXAudioStreamControlFilter>(); }

ComPtr<CVXAudioStreamControlFilter> StreamingAudioFilter(const WAVEFORMATEX& format) {
  return StreamingFilter<CVXAudioStreamControlFilter>(AudioType(format));
}

WAVEFORMATEX WithoutByteRate() {
  WAVEFORMATEX format = Pcm(2, 48000, 16);
  format.nAvgBytesPerSec = 0;
  return format;
}

struct SequenceCase {
  const char* name;
  WAVEFORMATEX format;
  std::vector<TSample> samples;
  Records records;
  TTimes last;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class AudioSequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(AudioSequences, RecordTheSamplesThatBreakTheTimeLine) {
  const SequenceCase& c = GetParam();
  ComPtr<CVXAudioStreamControlFilter> filter = StreamingAudioFilter(c.format);
  Feed(filter.Get(), c.samples);
  EXPECT_EQ(LastTimes(filter.Get()), c.last);
  EXPECT_EQ(Drain(filter.Get()), c.records);
}

TSample StartOnly(REFERENCE_TIME start, int32_t length) { return {start, std::nullopt, length, {}}; }
TSample Precise(int64_t startNs, int64_t endNs, int32_t length) {
  return {startNs / 100, endNs / 100, length, std::pair{startNs, endNs}};
}

const WAVEFORMATEX kStereo48k = Pcm(2, 48000, 16);

INSTANTIATE_TEST_SUITE_P(
    Table, AudioSequences,
    testing::Values(
        SequenceCase{"a tenth of a second stamped as one", kStereo48k, {Stamped(0, 1000000, kTenth)}, {},
                     {S_OK, 0, 1000000}},
        SequenceCase{"a tenth of a second stamped one unit longer", kStereo48k, {Stamped(0, 1000001, kTenth)},
                     {{0, 1000001, 0, 0}}, {S_OK, 0, 1000001}},
        // 19,201 bytes last 1,000,052.08 units: the fraction is dropped.
        SequenceCase{"one byte more, stamped to the whole unit", kStereo48k, {Stamped(0, 1000052, kTenth + 1)}, {},
                     {S_OK, 0, 1000052}},
        SequenceCase{"one byte more, stamped one unit longer", kStereo48k, {Stamped(0, 1000053, kTenth + 1)},
                     {{0, 1000053, 0, 0}}, {S_OK, 0, 1000053}},
        SequenceCase{"a third sample one unit late", kStereo48k,
                     {Stamped(0, 1000000, kTenth), Stamped(1000000, 2000000, kTenth),
                      Stamped(2000001, 3000001, kTenth)},
                     {{2000001, 3000001, 1000000, 2000000}}, {S_OK, 2000001, 3000001}},
        SequenceCase{"an overlapping sample", kStereo48k,
                     {Stamped(0, 1000000, kTenth), Stamped(900000, 1900000, kTenth)},
                     {{900000, 1900000, 0, 1000000}}, {S_OK, 900000, 1900000}},
        SequenceCase{"an empty first sample at 0", kStereo48k, {Stamped(0, 0, 0)}, {}, {S_OK, 0, 0}},
        SequenceCase{"an empty later sample that lasts", kStereo48k,
                     {Stamped(0, 1000000, kTenth), Stamped(1000000, 1000001, 0)},
                     {{1000000, 1000001, 0, 1000000}}, {S_OK, 1000000, 1000001}},
        SequenceCase{"no byte rate: only the starts count", WithoutByteRate(),
                     {Stamped(0, 500000, kTenth), Stamped(500000, 600000, kTenth), Stamped(700000, 800000, kTenth)},
                     {{700000, 800000, 500000, 600000}}, {S_OK, 700000, 800000}},
        SequenceCase{"samples without a stop time last what their data takes", kStereo48k,
                     {StartOnly(0, kTenth), StartOnly(1000000, kTenth / 2), Stamped(1500000, 2500000, kTenth)}, {},
                     {S_OK, 1500000, 2500000}},
        // 1,024 frames at 48 kHz last 21,333,333.3 ns: cut into units the
        // third sample lasts one unit more than expected, and the second
        // starts where the first ended only to the nanosecond.
        SequenceCase{"units cut from nanoseconds", kStereo48k,
                     {Precise(0, 21333333, 4096), Precise(21333333, 42666667, 4096),
                      Precise(42666667, 64000000, 4096)},
                     {}, {S_OK, 426666, 640000}}));

TEST(AudioStreamControlFilter, AcceptsPcmWithAUsableFormatOnly) {
  struct Case {
    const char* name;
    AM_MEDIA_TYPE type;
    HRESULT expected;
  };
  WAVEFORMATEX floating = kStereo48k;
  floating.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  WAVEFORMATEX silent = kStereo48k;
  silent.nChannels = 0;
  WAVEFORMATEX rateless = kStereo48k;
  rateless.nSamplesPerSec = 0;
  WAVEFORMATEX sizeless = kStereo48k;
  sizeless.wBitsPerSample = 0;
  std::vector<Case> cases{
      {"PCM", AudioType(kStereo48k), S_OK},
      {"PCM under another subtype", AudioType(kStereo48k, sizeof(WAVEFORMATEX), MEDIASUBTYPE_MP3), S_OK},
      {"PCM without a byte rate", AudioType(WithoutByteRate()), S_OK},
      {"floating point", AudioType(floating), S_FALSE},
      {"no channels", AudioType(silent), S_FALSE},
      {"no sample rate", AudioType(rateless), S_FALSE},
      {"no sample size", AudioType(sizeless), S_FALSE},
      {"a 16-byte format block", AudioType(kStereo48k, 16), S_FALSE},
      {"no format block", MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 0), S_FALSE},
      {"another format type", MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, 0), S_FALSE},
      {"video", MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)), S_FALSE},
  };
  ComPtr<CVXAudioStreamControlFilter> filter = NewAudioFilter();
  for (Case& c : cases) {
    EXPECT_EQ(filter->CheckInputType(&c.type), c.expected) << c.name;
    FreeMediaType(c.type);
  }
  EXPECT_EQ(filter->CheckInputType(nullptr), E_INVALIDARG);
}

TEST(AudioStreamControlFilter, ShareTheVideoFiltersStateMachine) {
  ComPtr<CVXAudioStreamControlFilter> filter = StreamingAudioFilter(kStereo48k);
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_FALSE, 0, 0}));
  Feed(filter.Get(), {Stamped(500000, 1500000, kTenth)});
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_OK, 500000, 1500000}));
  filter->EndOfStream();
  EXPECT_EQ(EndOfStreamFlag(filter.Get()), 1);
  Feed(filter.Get(), {Stamped(9000000, 9000001, kTenth)});
  EXPECT_EQ(Drain(filter.Get()), (Records{{500000, 1500000, 0, 0}}));
  filter->StartStreaming();
  EXPECT_EQ(EndOfStreamFlag(filter.Get()), 0);
  EXPECT_EQ(FirstTimes(filter.Get()), (TTimes{S_FALSE, 0, 0}));
  // The connection's format stays for the next run.
  Feed(filter.Get(), {Stamped(0, 1000001, kTenth)});
  EXPECT_EQ(Drain(filter.Get()).size(), 1u);
}

TEST(AudioStreamControlFilter, WritesItsDebuggerLinesButNoneAtConnection) {
  TDebugLines lines;
  ComPtr<CVXAudioStreamControlFilter> filter = StreamingAudioFilter(kStereo48k);
  Feed(filter.Get(), {Stamped(0, 1000000, kTenth), Stamped(1300000, 2300000, kTenth)});
  filter->EndOfStream();
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"Audio: Start Streaming", "Audio: Start = 0.13, End = 0.23",
                                                     "Audio: EndOfStream"}));
}

TEST(AudioStreamControlFilter, LeavesQualityMessagesToTheBaseClass) {
  ComPtr<CVXAudioStreamControlFilter> filter = NewAudioFilter();
  EXPECT_EQ(filter->AlterQuality(Quality{}), S_FALSE) << "S_FALSE: the message goes on upstream";
}

}  // namespace
