#pragma once
// A scriptable stand-in for the graph layer: a filter graph and filters made
// from blueprints, whose pins connect when the input takes the output's
// first media type. Tests choose which class IDs exist, which steps fail and
// what "intelligent" rendering puts behind a pin, and read back what the
// builder did.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExternalPlugins/DSVantorixOP/Graph.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"

namespace fake {

struct TMediaType {
  GUID major;
  GUID subtype;
  // Video: the frame duration in a VIDEOINFOHEADER; formatBytes < 48 makes a short block.
  REFERENCE_TIME avgTimePerFrame = 0;
  uint32_t formatBytes = sizeof(VIDEOINFOHEADER);
};

struct TPinPlan {
  PIN_DIRECTION direction;
  std::vector<TMediaType> types;  // output: what it offers, in order
  // Input: the major types it takes (empty: any); a subtype of GUID_NULL takes any subtype.
  std::vector<TMediaType> takes;
};

enum Interfaces : unsigned {
  kFileSource = 1,
  kVideoWindow = 2,
  kQualProp = 4,
  kBlackControl = 8,
  kFreezeControl = 16,
};

struct TFilterPlan {
  std::vector<TPinPlan> pins;
  unsigned interfaces = 0;
  bool failEnumPins = false;
  int32_t framesDrawn = 0;
};

class CFakeGraph;

// What a test sets up and reads back; shared by the graph and the filters it makes.
struct TScript {
  std::map<GUID, TFilterPlan, bool (*)(const GUID&, const GUID&)> plans{
      [](const GUID& a, const GUID& b) { return GuidToString(a) < GuidToString(b); }};
  // Class IDs created, in order.
  std::vector<CLSID> created;
  // Failing steps.
  bool failGraphCreation = false;
  bool failClockCreation = false;
  std::set<std::wstring> refuseAddNames;  // AddFilter fails under these graph names
  std::set<GUID, bool (*)(const GUID&, const GUID&)> refuseRemoval{
      [](const GUID& a, const GUID& b) { return GuidToString(a) < GuidToString(b); }};
  bool neverStops = false;
  HRESULT loadResult = S_OK;
  // Intelligent rendering: for a pin whose first type matches (a subtype of
  // GUID_NULL matches any), the chain of class IDs Render puts behind it.
  std::vector<std::pair<TMediaType, std::vector<CLSID>>> renderChains;
  // RenderFile: the chain of class IDs, the first one a source.
  std::vector<CLSID> renderFileChain;
  HRESULT renderFileResult = S_OK;
  // Calls seen: "SetSyncSource(clock)", "SetSyncSource(none)", control calls of analysis filters.
  std::vector<std::string> calls;
  int stopCalls = 0;
  int getStateCalls = 0;
  std::wstring loadedFile;
  CFakeGraph* graph = nullptr;
};

// The creation function CGraph takes, over `script`.
CreateInstanceFunction Creator(const std::shared_ptr<TScript>& script);

// Filters now in the graph, by class ID, in the order they were added.
std::vector<CLSID> ClassesInGraph(const TScript& script);
// Graph names of the filters now in the graph.
std::vector<std::wstring> NamesInGraph(const TScript& script);
// How many connections the graph holds now.
int ConnectionCount(const TScript& script);

// Class IDs for test filters, numbered.
CLSID TestClass(uint32_t number);

}  // namespace fake
