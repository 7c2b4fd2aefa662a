// The Subrex module library's only export.

#include "modules/subrex/Subrex.h"

extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** c) {
  return CreateVantorixControl(kSubrexParameters, c);
}
