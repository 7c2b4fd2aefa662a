#pragma once
// 128-bit identifiers of interfaces and classes, with the registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

inline constexpr GUID GUID_NULL{};

// Upper-case text form with braces.
std::string GuidToString(const GUID& guid);

// Accepts the form GuidToString writes, in either letter case; anything else
// (missing braces, wrong group lengths, non-hex digits, trailing text) is
// rejected.
std::optional<GUID> GuidFromString(std::string_view text);

// A new random (version 4) identifier.
GUID CreateGuid();
