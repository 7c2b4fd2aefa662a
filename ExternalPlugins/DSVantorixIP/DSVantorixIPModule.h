#pragma once
// The in-process server's module: one class, the validator, made anew for
// every creation request, and its registration (an AppID script and the
// validator's class script).

#include "platform/com/Atl.h"

inline constexpr const char* kDSVantorixIPAppId = "{E6195F7C-E75E-4E61-88CF-8BAF165308A5}";
inline constexpr const char* kDSVantorixIPLibId = "{6424FC5B-6744-4364-A0A3-2DB8578FFFF5}";

class CDSVantorixIPModule final : public CAtlDllModule {
 public:
  CDSVantorixIPModule();
};
