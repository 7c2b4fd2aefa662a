// The video analysis filter as a filter library: created in process by its
// class ID once DllRegisterServer has registered it.

#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilter.h"

VX_DSHOW_FILTER_LIBRARY_EXPORTS(g_VideoAnalyzeTemplates)
