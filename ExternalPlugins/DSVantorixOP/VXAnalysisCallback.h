#pragma once
// The validator's own event queue for one kind of analysis event (black
// frames or frozen frames): the analysis filter appends from its streaming
// thread, the client takes the oldest event through the validator.

#include <cstdint>
#include <deque>

#include "platform/Sync.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"

// One event as the analysis filter raised it; the validator stores and
// returns the values unchanged.
struct AnalysisEvent {
  uint32_t Owner;
  uint32_t Streamtype;
  uint32_t Channel;
  uint32_t EventType;
  int64_t StartTime;  // 100-ns units
  int64_t EndTime;    // 100-ns units
  uint32_t Flags;
};

class CVXAnalysisCallback final : public TComObject<IVXAnalysisCallback> {
 public:
  CVXAnalysisCallback() = default;
  ~CVXAnalysisCallback() override { ClearEvents(); }

  // Appends the event; always S_OK. Called from the filter's streaming thread.
  HRESULT OnAnalysisEvent(uint32_t Owner, uint32_t Streamtype, uint32_t Channel, uint32_t EventType,
                          int64_t StartTime, int64_t EndTime, uint32_t Flags) override;

  // Takes the oldest event: S_OK, or S_FALSE with the out values untouched
  // when there is none.
  HRESULT GetNextEvent(uint32_t* Owner, uint32_t* Streamtype, uint32_t* Channel, uint32_t* EventType,
                       int64_t* StartTime, int64_t* EndTime, uint32_t* Flags);
  void ClearEvents();

 private:
  std::deque<AnalysisEvent> m_Queue;  // oldest first, without a bound
  TCriticalSection m_QueueLock;
};
