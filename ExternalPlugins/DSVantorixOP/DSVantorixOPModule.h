#pragma once
// The local server's module: its registration (an AppID script and the
// validator's class script) and the program's order: registration switches
// first, then the one validator object offered to every client, then the
// run loop until the process is ended.

#include "platform/com/Atl.h"

inline constexpr const char* kDSVantorixOPAppId = "{0F8C9A5C-4CC7-4794-8EED-CEEFFB3B660A}";
inline constexpr const char* kDSVantorixOPLibId = "{F1811BE0-8783-40AE-970C-E8D28CDDE37C}";

class CDSVantorixOPModule final : public CAtlExeModule {
 public:
  // Initialises COM for the main thread; a failure marks the module failed.
  CDSVantorixOPModule();
  // Uninitialises COM on the main thread, which initialised it.
  ~CDSVantorixOPModule() override;

  // The program. "-RegServer"/"-UnregServer" (or with "/", any letter case)
  // answer the registration's HRESULT before any object exists; else the
  // validator is created, registered as the class object itself, so that
  // every client shares it, and the server runs.
  int Main(int argc, char** argv);

 private:
  HRESULT OfferValidator();

  bool m_ComInitialized = false;
  bool m_Failed = false;
};
