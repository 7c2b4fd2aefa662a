#pragma once
// Small questions the graph operations ask of pins and filters.

#include <vector>

#include "platform/dshow/DShow.h"

enum class TPinListStep { Enumerate, Reset };

// The filter's pins in enumeration order, each with a reference. On
// failure `failedStep` (when given) says which step failed.
HRESULT CollectPins(IBaseFilter* filter, std::vector<ComPtr<IPin>>* pins, TPinListStep* failedStep);

PIN_DIRECTION DirectionOf(IPin* pin);
bool IsConnected(IPin* pin);
// The filter of the pin connected to `pin`; null when unconnected or unknown.
ComPtr<IBaseFilter> ConnectedFilter(IPin* pin);
// The filter a pin belongs to.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);
