#pragma once
// The class IDs of the playback validator's two builds, for the builds
// themselves and for their clients.

#include "platform/Guid.h"

// The validator of the local server DSVantorixOP.
inline constexpr CLSID CLSID_DSVantorixOP{0x22E98C06, 0xA92D, 0x4A79, {0xAE, 0x8E, 0x85, 0xCE, 0x4E, 0x7C, 0x1E, 0x6E}};
// The validator of the in-process library DSVantorixIP.
inline constexpr CLSID CLSID_DSVantorixIP{0x4225D08B, 0x8965, 0x424C, {0xBB, 0xD3, 0x67, 0x55, 0xD8, 0x9B, 0x02, 0x84}};
