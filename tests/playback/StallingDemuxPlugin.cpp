// A GStreamer plug-in for the tests: a demultiplexer that never presents a
// stream and never ends. Its type finder claims files that begin with
// "VXSTALL"; the demultiplexer pulls the start of the file again and again,
// as one waiting for a header that never comes, until it is stopped. Loaded
// only by programs started with GST_PLUGIN_PATH naming its folder.

#include <gst/gst.h>

#include <cstring>

// The plug-in's source module, which GStreamer's plug-in description names.
#define PACKAGE "vantorix-tests"

namespace {

constexpr char kMagic[] = "VXSTALL";
constexpr char kMediaName[] = "application/x-vx-stall";
constexpr guint kHeaderBytes = 4096;
constexpr gulong kPollMicroseconds = 10000;

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-vx-stall"));

// Looks for the header once more; stops when the pad is flushed or stopped.
void PollForTheHeader(gpointer data) {
  auto* pad = static_cast<GstPad*>(data);
  GstBuffer* buffer = nullptr;
  if (gst_pad_pull_range(pad, 0, kHeaderBytes, &buffer) != GST_FLOW_OK) {
    gst_pad_pause_task(pad);
    return;
  }
  gst_buffer_unref(buffer);
  g_usleep(kPollMicroseconds);
}

gboolean ActivateSink(GstPad* pad, GstObject*) {
  GstQuery* query = gst_query_new_scheduling();
  const bool pull = gst_pad_peer_query(pad, query) && gst_query_has_scheduling_mode(query, GST_PAD_MODE_PULL);
  gst_query_unref(query);
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean ActivateSinkMode(GstPad* pad, GstObject*, GstPadMode mode, gboolean active) {
  if (mode != GST_PAD_MODE_PULL) return TRUE;
  return active ? gst_pad_start_task(pad, PollForTheHeader, pad, nullptr) : gst_pad_stop_task(pad);
}

// Pushed data and events are swallowed: nothing ever comes out.
GstFlowReturn SwallowBuffer(GstPad*, GstObject*, GstBuffer* buffer) {
  gst_buffer_unref(buffer);
  return GST_FLOW_OK;
}

gboolean SwallowEvent(GstPad*, GstObject*, GstEvent* event) {
  gst_event_unref(event);
  return TRUE;
}

}  // namespace

extern "C" {

struct VxStallingDemux {
  GstElement parent;
};

struct VxStallingDemuxClass {
  GstElementClass parent;
};

G_DEFINE_TYPE(VxStallingDemux, vx_stalling_demux, GST_TYPE_ELEMENT)

static void vx_stalling_demux_class_init(VxStallingDemuxClass* klass) {
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &sinkTemplate);
  gst_element_class_set_static_metadata(element, "Stalling demultiplexer", "Codec/Demuxer",
                                        "Never presents a stream", "Vantorix tests");
}

static void vx_stalling_demux_init(VxStallingDemux* self) {
  GstPad* sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_activate_function(sink, ActivateSink);
  gst_pad_set_activatemode_function(sink, ActivateSinkMode);
  gst_pad_set_chain_function(sink, SwallowBuffer);
  gst_pad_set_event_function(sink, SwallowEvent);
  gst_element_add_pad(GST_ELEMENT(self), sink);
}

}  // extern "C"

namespace {

void FindStallingFile(GstTypeFind* find, gpointer) {
  const guint8* data = gst_type_find_peek(find, 0, sizeof kMagic - 1);
  if (data && std::memcmp(data, kMagic, sizeof kMagic - 1) == 0)
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, kMediaName);
}

gboolean InitPlugin(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(kMediaName);
  const gboolean finder = gst_type_find_register(plugin, "vxstall", GST_RANK_PRIMARY, FindStallingFile, "vxstall",
                                                 caps, nullptr, nullptr);
  gst_caps_unref(caps);
  return finder &&
         gst_element_register(plugin, "vxstallingdemux", GST_RANK_PRIMARY, vx_stalling_demux_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vxstall, "A demultiplexer that never presents a stream",
                  InitPlugin, "1.0", "LGPL", "vantorix-tests", "https://invalid.example/")
