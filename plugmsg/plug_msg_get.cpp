/*
 * Pops the newest record off the shared stack in one pass under the named mutex: check Count, copy
 * the slot out, lower Count.
 */
#include "plugmsg/plug_msg_get.h"

#include <algorithm>
#include <string>

#include "platform/little_endian.h"

bool TPlugMsgGet::Get(int32_t& Kind, std::string& Text) {
  Kind = 0;
  Text.clear();
  if (!Mapped()) return false;
  platform::NamedMutexLock lock(*Mutex, MutexWaitMs);
  if (!lock.held()) {
    Log("TPlugMsgGet.Get: \"Zelmar Plug Mutex\" not had in time");
    return false;
  }
  const int32_t count = ReadCount();
  if (count == 0) return false;
  if (count < 0 || count > kPlugSlotCount) {
    Log("TPlugMsgGet.Get: damaged queue (Count " + std::to_string(count) + "), emptied");
    WriteCount(0);
    return false;
  }
  const int32_t slot = count - 1;
  const uint8_t* p = Slot(slot);
  Kind = platform::le::GetI32(p + kPlugSlotKind);
  // Clamped while still signed, since a negative Length cast to size_t would become a huge size.
  const int32_t length = std::clamp(platform::le::GetI32(p + kPlugSlotLength), 0, kPlugMaxText);
  Text.assign(reinterpret_cast<const char*>(p + kPlugSlotText), static_cast<size_t>(length));
  // For slot 0 this overwrites the bytes Kind was read from, so it must follow that read.
  WriteCount(slot);
  return true;
}
