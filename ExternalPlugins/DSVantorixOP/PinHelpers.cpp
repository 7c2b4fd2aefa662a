#include "ExternalPlugins/DSVantorixOP/PinHelpers.h"

HRESULT CollectPins(IBaseFilter* filter, std::vector<ComPtr<IPin>>* pins, TPinListStep* failedStep) {
  pins->clear();
  ComPtr<IEnumPins> enumerator;
  HRESULT hr = filter->EnumPins(enumerator.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !enumerator) {
    if (failedStep) *failedStep = TPinListStep::Enumerate;
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(hr = enumerator->Reset())) {
    if (failedStep) *failedStep = TPinListStep::Reset;
    return hr;
  }
  for (IPin* pin = nullptr; enumerator->Next(1, &pin, nullptr) == S_OK;) {
    ComPtr<IPin> held;
    held.Attach(pin);
    pins->push_back(held);
  }
  return S_OK;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

bool IsConnected(IPin* pin) {
  ComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info;
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  ComPtr<IBaseFilter> owner;
  owner.Attach(info.pFilter);
  return owner;
}

ComPtr<IBaseFilter> ConnectedFilter(IPin* pin) {
  ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return {};
  return OwnerOf(peer.Get());
}
