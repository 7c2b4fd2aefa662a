// A second process around the validator server, for its tests.
//   probe OUT  reaches the server's validator by class ID, as any client
//              does, and writes "<server pid> <FastRender> <demultiplexer
//              list 1 count>" into the file OUT; exit 0 when every call
//              succeeded.
//   host READY hosts a validator of its own, as a client of the in-process
//              server does, creates the file READY and waits to be ended:
//              its watchdog watches the same shutdown flag as the server's.
//   visit READY GO reaches the server's validator, creates the file READY,
//              waits up to half a minute for the file GO and asks the
//              validator once more; exit 0 when it answered.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ExternalPlugins/DSVantorixOP/DSVantorix.h"

namespace {

int Probe(const char* outPath) {
  ComPtr<IDSVantorix> validator;
  HRESULT result = CoGetClassObject(CLSID_DSVantorixOP, CLSCTX_LOCAL_SERVER, nullptr, IDSVantorix::kIID,
                                    reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf()));
  uint32_t pid = 0;
  int32_t fastRender = -1;
  uint32_t filters = 0;
  if (SUCCEEDED(result)) result = validator->GetProcessID(&pid);
  if (SUCCEEDED(result)) result = validator->GetFastRender(&fastRender);
  if (SUCCEEDED(result)) result = validator->GetFiltersCount(1, &filters);
  if (FAILED(result)) return 1;
  FILE* out = std::fopen(outPath, "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%u %d %u", pid, fastRender, filters);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Visit(const char* readyPath, const char* goPath) {
  ComPtr<IDSVantorix> validator;
  if (FAILED(CoGetClassObject(CLSID_DSVantorixOP, CLSCTX_LOCAL_SERVER, nullptr, IDSVantorix::kIID,
                              reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf())))) {
    return 1;
  }
  FILE* ready = std::fopen(readyPath, "w");
  if (ready == nullptr || std::fclose(ready) != 0) return 1;
  for (int wait = 0; wait < 3000 && access(goPath, F_OK) != 0; ++wait) usleep(10000);
  uint32_t pid = 0;
  return SUCCEEDED(validator->GetProcessID(&pid)) ? 0 : 1;
}

int Host(const char* readyPath) {
  ComPtr<CComObject<CDSVantorix>> validator;
  if (FAILED(CComObject<CDSVantorix>::CreateInstance(validator))) return 1;
  FILE* ready = std::fopen(readyPath, "w");
  if (ready == nullptr || std::fclose(ready) != 0) return 1;
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (argc == 3 && std::strcmp(argv[1], "probe") == 0) return Probe(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "host") == 0) return Host(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "visit") == 0) return Visit(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s probe OUT | host READY | visit READY GO\n", argv[0]);
  return 2;
}
