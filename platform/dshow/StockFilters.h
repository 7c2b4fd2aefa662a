#pragma once
// The stock filters: the asynchronous file reader, the dump filter, the
// video renderer (with its window and statistics) and the audio renderer.
// Without a display or a sound device the renderers are clock-paced sinks
// that measure the same figures, so that graphs also run headless.

#include <memory>

#include "platform/dshow/GstFilter.h"
#include "platform/dshow/SinkProbe.h"
#include "platform/dshow/X11VideoWindow.h"

// The IUnknown of a filter that implements further interfaces: one count,
// one QueryInterface, those of the filter.
#define VX_FILTER_IUNKNOWN                                                                                      \
  HRESULT QueryInterface(REFIID iid, void** object) override { return CGstFilter::QueryInterface(iid, object); } \
  uint32_t AddRef() override { return CGstFilter::AddRef(); }                                                   \
  uint32_t Release() override { return CGstFilter::Release(); }

// What the renderers take, to choose them without making one.
bool VideoRendererTakes(GstCaps* caps);
bool AudioRendererTakes(GstCaps* caps);

class CAsyncReader final : public CGstFilter, public IFileSourceFilter {
 public:
  CAsyncReader();
  VX_FILTER_IUNKNOWN
  // Only regular files: a FIFO or a device must never block the graph.
  HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* QueryExtraInterface(REFIID iid) override;
  bool loaded_ = false;
  void Activate() override;
};

// A filter that ends a stream in a sink, measured by a probe: the element is
// the sink itself or a bin holding an element named "sink". While the graph
// is built, the data for the sink is held in front of it (PadFlow.h,
// invariant 1).
class CRendererBase : public CGstFilter {
 public:
  CRendererBase(const CLSID& classId, GstElement* element);
  bool Rendered(RenderedSpan* span) const override;
  void EnterPipeline() override;
  void DrainStreams() override;
  void ResumeStreams() override;
  // Lets data into the sink (the graph pauses or runs) or holds it in front.
  void SetSinkOpen(bool open);

 protected:
  ~CRendererBase() override;
  GstElement* Sink() const { return sink_; }
  const CSinkProbe& Probe() const { return *probe_; }
  CSinkProbe& Probe() { return *probe_; }

 private:
  GstElement* const sink_;
  std::unique_ptr<CSinkProbe> probe_;
  std::unique_ptr<TPadFlow> sinkFlow_;
};

class CDumpFilter final : public CRendererBase {
 public:
  CDumpFilter();
};

class CVideoRenderer final : public CRendererBase, public IVideoWindow, public IQualProp {
 public:
  CVideoRenderer();
  VX_FILTER_IUNKNOWN

  // `owner` carries an X window ID.
  HRESULT put_Owner(HWND owner) override;
  HRESULT put_WindowStyle(int32_t style) override;
  HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
  HRESULT put_Visible(int32_t visible) override;

  HRESULT get_FramesDroppedInRenderer(int32_t* frames) override;
  HRESULT get_FramesDrawn(int32_t* frames) override;
  HRESULT get_AvgFrameRate(int32_t* rate) override;
  HRESULT get_Jitter(int32_t* jitter) override;
  HRESULT get_AvgSyncOffset(int32_t* offset) override;
  HRESULT get_DevSyncOffset(int32_t* deviation) override;

  // A decoder's or the sink's quality report, for the dropped-frame count.
  void NoteQos(GstObject* source, uint64_t dropped);
  int32_t WindowStyle() const { return style_; }

 private:
  explicit CVideoRenderer(CX11VideoWindow* window);
  ~CVideoRenderer() override;
  void* QueryExtraInterface(REFIID iid) override;
  HRESULT Figure(int32_t RendererFigures::*field, int32_t* value) const;

  // Owned by the sink, which draws into it until its very end.
  CX11VideoWindow* window_ = nullptr;
  int32_t style_ = 0;
};

class CAudioRenderer final : public CRendererBase {
 public:
  CAudioRenderer();
};
