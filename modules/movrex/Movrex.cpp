// The entry function of the module library movrex.vxl.

#include "engine/VantorixControlInterface.h"
#include "modules/movrex/MovrexModule.h"

extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** control) {
  return CreateVantorixControl(kMovrexParameters, control);
}
