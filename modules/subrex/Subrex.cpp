// The entry function of the module library subrex.vxl.

#include "engine/VantorixControlInterface.h"
#include "modules/subrex/SubrexModule.h"

extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** control) {
  return CreateVantorixControl(kSubrexParameters, control);
}
