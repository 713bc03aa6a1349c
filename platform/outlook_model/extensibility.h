// _IDTExtensibility2: the interface an Office add-in implements and its host
// calls: OnConnection when the add-in is switched on (at start-up or later),
// OnDisconnection when it is switched off or the host ends, OnAddInsUpdate
// when the list of add-ins changed, OnStartupComplete after the host's
// start, OnBeginShutdown when the host begins to end. The slots follow
// IDispatch's in this order. custom is the host's array of extra values
// (may be null).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/dispatch.h"

namespace platform::outlook_model {

inline constexpr com::Guid IID__IDTExtensibility2{
    0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

// ConnectMode of OnConnection.
inline constexpr int32_t ext_cm_AfterStartup = 0;
inline constexpr int32_t ext_cm_Startup = 1;
// RemoveMode of OnDisconnection.
inline constexpr int32_t ext_dm_HostShutdown = 0;
inline constexpr int32_t ext_dm_UserClosed = 1;

using CustomArray = std::vector<com::Variant>;

class _IDTExtensibility2 : public com::IDispatch {
 public:
  virtual com::HResult OnConnection(com::IDispatch* Application, int32_t ConnectMode,
                                    com::IDispatch* AddInInst, CustomArray* custom) = 0;
  virtual com::HResult OnDisconnection(int32_t RemoveMode, CustomArray* custom) = 0;
  virtual com::HResult OnAddInsUpdate(CustomArray* custom) = 0;
  virtual com::HResult OnStartupComplete(CustomArray* custom) = 0;
  virtual com::HResult OnBeginShutdown(CustomArray* custom) = 0;

 protected:
  ~_IDTExtensibility2() = default;
};

}  // namespace platform::outlook_model
