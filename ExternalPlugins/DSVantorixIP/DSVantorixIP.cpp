// DSVantorixIP: the playback validator's in-process server library.

#include "DSVantorixIPModule.h"

namespace {

CDSVantorixIPModule module;

}  // namespace

VX_COM_DLL_EXPORTS(module)
