#pragma once
// Base classes for filters of this system that work on each sample: the
// transform filter (a new output sample per input sample) and the in-place
// transform filter (the sample passes on, possibly changed). Both are a
// GstBaseTransform underneath; the override points are called from its
// virtual methods: CheckInputType from caps checks, CompleteConnect when a
// pin is connected, BreakConnect when it is disconnected, StartStreaming and StopStreaming from start and stop,
// Transform per buffer with times as running time in 100-ns units,
// EndOfStream from the end-of-stream event, AlterQuality from quality
// events coming upstream.
//
// Filters register through factory templates with their setup data
// (RegisterFactoryTemplates), which enter the filter table with their merit.

#include <gst/base/gstbasetransform.h>

#include "platform/dshow/GstFilter.h"

// The running times of a sample in nanoseconds, as the stream carries them:
// GetTime's 100-ns units cut them, so that the end of one sample and the
// start of the next may differ by a unit that is not in the stream. The
// same results as GetTime.
struct IMediaSampleNanoseconds : IUnknown {
  static constexpr IID kIID{0x7C3E5A10, 0x4B1D, 0x4F2E, {0x9A, 0x61, 0x3D, 0x58, 0x0B, 0x7E, 0x21, 0xC4}};
  virtual HRESULT GetTimeNanoseconds(int64_t* start, int64_t* end) = 0;

 protected:
  ~IMediaSampleNanoseconds() = default;
};

// One buffer as a media sample, valid during the call it is handed to.
class CMediaSample final : public TComObject<IMediaSample, IMediaSampleNanoseconds> {
 public:
  CMediaSample(GstBuffer* buffer, const GstSegment* segment, bool writable);
  ~CMediaSample() override;
  HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  int32_t GetActualDataLength() override;
  HRESULT GetTimeNanoseconds(int64_t* start, int64_t* end) override;

 private:
  // Start and end in `unit` nanoseconds, GetTime's way.
  HRESULT TimesIn(int64_t unit, int64_t* start, int64_t* end) const;

  GstBuffer* const buffer_;
  GstMapInfo map_{};
  bool mapped_ = false;
  GstClockTime start_ = GST_CLOCK_TIME_NONE;
  GstClockTime end_ = GST_CLOCK_TIME_NONE;
};

class CTransformFilter : public CGstFilter {
 public:
  // `inPlace`: samples pass through and Transform(sample) is called;
  // otherwise Transform(in, out) fills a new sample of the same type.
  CTransformFilter(const CLSID& classId, bool inPlace);

  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override = 0;
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin);
  virtual HRESULT BreakConnect(PIN_DIRECTION direction);
  virtual HRESULT StartStreaming();
  virtual HRESULT StopStreaming();
  virtual HRESULT EndOfStream();
  // S_OK: the message is handled here; S_FALSE: it goes on upstream.
  virtual HRESULT AlterQuality(const Quality& quality);
  // S_FALSE: the sample is not delivered.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);

  HRESULT OnInputConnected(CGstPin* pin) override;
  HRESULT OnOutputConnected(CGstPin* pin) override;
  void OnDisconnected(CGstPin* pin) override;

  // Called by the element on the streaming thread.
  GstFlowReturn TransformBuffer(GstBuffer* in, GstBuffer* out, const GstSegment* segment);

 protected:
  ~CTransformFilter() override;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  explicit CTransInPlaceFilter(const CLSID& classId) : CTransformFilter(classId, true) {}
  virtual HRESULT Transform(IMediaSample* sample) = 0;

 private:
  HRESULT Transform(IMediaSample* in, IMediaSample* out) final;
};

// Setup data of a filter library: pins and media types for registration.
struct AMOVIESETUP_MEDIATYPE {
  const GUID* clsMajorType;
  const GUID* clsMinorType;
};

struct AMOVIESETUP_PIN {
  const wchar_t* strName;
  int32_t bRendered;
  int32_t bOutput;
  int32_t bZero;
  int32_t bMany;
  const CLSID* clsConnectsToFilter;
  const wchar_t* strConnectsToPin;
  uint32_t nMediaTypes;
  const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const wchar_t* strName;
  uint32_t dwMerit;
  uint32_t nPins;
  const AMOVIESETUP_PIN* lpPin;
};

// Creation function of a factory template: null and *result set on failure.
using LPFNNewCOMObject = IBaseFilter* (*)(IUnknown* outer, HRESULT* result);
using LPFNInitRoutine = void (*)(bool loading, const CLSID* classId);

struct CFactoryTemplate {
  const wchar_t* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;
};

// Enters (registering) or removes the templates' filters in the filter table.
HRESULT RegisterFactoryTemplates(const CFactoryTemplate* templates, int count, bool registering);
