#include "Unknown.h"

namespace {

// What CoInitializeEx recorded for the calling thread.
struct TThreadComState {
  int initializations = 0;
  int model = COINIT_MULTITHREADED;
};

thread_local TThreadComState threadComState;

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, int model) {
  // Only the apartment bit selects the model; the other flags are hints.
  const int apartment = model & COINIT_APARTMENTTHREADED;
  TThreadComState& state = threadComState;
  if (state.initializations == 0) {
    state.model = apartment;
    state.initializations = 1;
    return S_OK;
  }
  if (state.model != apartment) return RPC_E_CHANGED_MODE;
  ++state.initializations;
  return S_FALSE;
}

void CoUninitialize() {
  // An unbalanced call (after a refused CoInitializeEx) leaves the count alone.
  if (threadComState.initializations > 0) --threadComState.initializations;
}

bool CoIsInitializedOnThread() { return threadComState.initializations > 0; }
