// The exports of the filter library VXAudioStreamControlFilter.

#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"

VX_DSHOW_FILTER_LIBRARY_EXPORTS(kAudioStreamControlTemplates)
