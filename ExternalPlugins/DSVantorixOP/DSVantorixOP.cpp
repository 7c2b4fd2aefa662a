// DSVantorixOP: the playback validator's local server.

#include "DSVantorixOPModule.h"

int main(int argc, char** argv) {
  CDSVantorixOPModule module;
  return module.Main(argc, argv);
}
