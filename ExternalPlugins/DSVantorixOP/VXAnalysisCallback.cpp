#include "VXAnalysisCallback.h"

HRESULT CVXAnalysisCallback::OnAnalysisEvent(uint32_t Owner, uint32_t Streamtype, uint32_t Channel,
                                             uint32_t EventType, int64_t StartTime, int64_t EndTime,
                                             uint32_t Flags) {
  TLockGuard lock(m_QueueLock);
  m_Queue.push_back({Owner, Streamtype, Channel, EventType, StartTime, EndTime, Flags});
  return S_OK;
}

HRESULT CVXAnalysisCallback::GetNextEvent(uint32_t* Owner, uint32_t* Streamtype, uint32_t* Channel,
                                          uint32_t* EventType, int64_t* StartTime, int64_t* EndTime,
                                          uint32_t* Flags) {
  if (Owner == nullptr || Streamtype == nullptr || Channel == nullptr || EventType == nullptr ||
      StartTime == nullptr || EndTime == nullptr || Flags == nullptr) {
    return E_POINTER;
  }
  TLockGuard lock(m_QueueLock);
  if (m_Queue.empty()) return S_FALSE;
  const AnalysisEvent& oldest = m_Queue.front();
  *Owner = oldest.Owner;
  *Streamtype = oldest.Streamtype;
  *Channel = oldest.Channel;
  *EventType = oldest.EventType;
  *StartTime = oldest.StartTime;
  *EndTime = oldest.EndTime;
  *Flags = oldest.Flags;
  m_Queue.pop_front();
  return S_OK;
}

void CVXAnalysisCallback::ClearEvents() {
  TLockGuard lock(m_QueueLock);
  m_Queue.clear();
}
