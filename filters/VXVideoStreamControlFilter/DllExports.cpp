// The exports of the filter library VXVideoStreamControlFilter.

#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"

VX_DSHOW_FILTER_LIBRARY_EXPORTS(kVideoStreamControlTemplates)
