// The entry function of the module library tsrex.vxl.

#include "engine/VantorixControlInterface.h"
#include "modules/tsrex/TsrexModule.h"

extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** control) {
  return CreateVantorixControl(kTsrexParameters, control);
}
