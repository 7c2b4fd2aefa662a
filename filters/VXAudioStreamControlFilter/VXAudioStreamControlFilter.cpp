#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"

#include <cstring>

namespace {

// The accepted input type's WAVEFORMATEX, or none.
std::optional<WAVEFORMATEX> PcmFormatOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) {
    return std::nullopt;
  }
  WAVEFORMATEX format;
  std::memcpy(&format, type.pbFormat, sizeof format);
  return format;
}

const AMOVIESETUP_FILTER kSetup{&CLSID_VXAudioStreamControlFilter, kVXAudioStreamControlFilterName, MERIT_DO_NOT_USE,
                                2, kStreamControlPins};

}  // namespace

const CFactoryTemplate kAudioStreamControlTemplates[1] = {
    {kVXAudioStreamControlFilterName, &CLSID_VXAudioStreamControlFilter, CVXAudioStreamControlFilter::CreateInstance,
     nullptr, &kSetup},
};

CVXAudioStreamControlFilter::CVXAudioStreamControlFilter()
    : CStreamControlFilter(CLSID_VXAudioStreamControlFilter, "Audio", kAudioStreamControlTemplates[0]) {}

HRESULT CVXAudioStreamControlFilter::CheckInputType(const AM_MEDIA_TYPE* type) {
  if (!type) return E_INVALIDARG;
  if (type->majortype != MEDIATYPE_Audio) return S_FALSE;
  const std::optional<WAVEFORMATEX> format = PcmFormatOf(*type);
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 || format->nSamplesPerSec == 0 ||
      format->wBitsPerSample == 0) {
    return S_FALSE;
  }
  return S_OK;
}

HRESULT CVXAudioStreamControlFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) {
  AM_MEDIA_TYPE type{};
  if (direction == PINDIR_INPUT && receivePin && SUCCEEDED(receivePin->ConnectionMediaType(&type))) {
    if (const std::optional<WAVEFORMATEX> format = PcmFormatOf(type)) {
      std::lock_guard lock(mutex_);
      format_ = *format;
    }
    FreeMediaType(type);
  }
  return CStreamControlFilter::CompleteConnect(direction, receivePin);
}

std::optional<REFERENCE_TIME> CVXAudioStreamControlFilter::ExpectedDuration(IMediaSample* sample) {
  if (format_.nAvgBytesPerSec == 0) return std::nullopt;
  return static_cast<int64_t>(sample->GetActualDataLength()) * kUnitsPerSecond /
         static_cast<int64_t>(format_.nAvgBytesPerSec);
}

void CVXAudioStreamControlFilter::CompleteStopTime(TSampleTimes& times, std::optional<REFERENCE_TIME> expected) {
  if (times.stopKnown || !expected) return;
  times.end = times.start + *expected;
  times.endNs = times.startNs + *expected * 100;
}
