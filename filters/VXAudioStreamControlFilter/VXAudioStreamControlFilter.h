#pragma once
// The audio stream-control filter: the video filter's counterpart for
// uncompressed PCM audio. A sample is expected to last as long as its bytes
// take at the connection's byte rate; quality messages go on upstream.

#include "filters/StreamControl/StreamControlFilter.h"

// {884DB48E-F59E-4198-9722-B5B54BAFDC68}
inline constexpr CLSID CLSID_VXAudioStreamControlFilter{
    0x884DB48E, 0xF59E, 0x4198, {0x97, 0x22, 0xB5, 0xB5, 0x4B, 0xAF, 0xDC, 0x68}};
inline constexpr const wchar_t* kVXAudioStreamControlFilterName = L"VX Audio Stream Control Filter";

struct IVXAudioStreamControlInterface : IVXStreamControlInterface {
 protected:
  ~IVXAudioStreamControlInterface() = default;
};

class CVXAudioStreamControlFilter final
    : public CStreamControlFilter<CVXAudioStreamControlFilter, IVXAudioStreamControlInterface> {
 public:
  // PCM audio (format tag 1) with channels, sample rate and sample size set,
  // in a WAVEFORMATEX block of at least 18 bytes; any subtype.
  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
  // Keeps the input connection's format.
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;

 private:
  friend CStreamControlFilter;
  CVXAudioStreamControlFilter();
  ~CVXAudioStreamControlFilter() override = default;

  // The sample's data length at the byte rate, cut to whole units; none
  // while the byte rate is 0.
  std::optional<REFERENCE_TIME> ExpectedDuration(IMediaSample* sample) override;
  // A PCM sample without a stop time lasts what its data takes.
  void CompleteStopTime(TSampleTimes& times, std::optional<REFERENCE_TIME> expected) override;

  WAVEFORMATEX format_{};
};

// The library's factory template table.
extern const CFactoryTemplate kAudioStreamControlTemplates[1];
