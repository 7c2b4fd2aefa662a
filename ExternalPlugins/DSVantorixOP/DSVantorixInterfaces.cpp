#include "DSVantorixInterfaces.h"

VX_COM_INTERFACE_TABLE(IVXAnalysisCallback, "org.korbelt.Vantorix.IVXAnalysisCallback",
                       VX_IVXANALYSISCALLBACK_METHODS)
VX_COM_INTERFACE_TABLE(IDSVantorix, "org.korbelt.Vantorix.IDSVantorix", VX_IDSVANTORIX_METHODS)
VX_COM_INTERFACE_TABLE(IVXBlackFrameDetectionControl, "org.korbelt.Vantorix.IVXBlackFrameDetectionControl",
                       VX_IVXBLACKFRAMEDETECTIONCONTROL_METHODS)
VX_COM_INTERFACE_TABLE(IVXFreezeFrameDetectionControl, "org.korbelt.Vantorix.IVXFreezeFrameDetectionControl",
                       VX_IVXFREEZEFRAMEDETECTIONCONTROL_METHODS)
VX_COM_INTERFACE_TABLE(IVideoWindow, "org.korbelt.Vantorix.IVideoWindow", VX_IVIDEOWINDOW_METHODS)
