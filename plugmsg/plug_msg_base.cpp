#include "plugmsg/plug_msg_base.h"

#include "platform/little_endian.h"
#include "platform/runtime_folder.h"

TPlugMsgBase::TPlugMsgBase(TLogTo log) : log_(log) {
  Mutex = platform::NamedMutex::Create(kPlugMutexName);
  if (!Mutex) Log("TPlugMsgBase: no mutex \"Zelmar Plug Mutex\"");
  OpenMap();
}

TPlugMsgBase::~TPlugMsgBase() {
  CloseMap();
  Mutex.reset();
}

void TPlugMsgBase::OpenMap() {
  CloseMap();
  bool existed = false;
  Mapping = platform::NamedMemory::Create(MapName, kPlugQueueSize, &existed);
  if (!Mapping) {
    Log("TPlugMsgBase: can't map \"Zelmar Plug Msg File\"");
    return;
  }
  View = Mapping->data();
  // The creator starts the queue empty. The memory starts zeroed anyway;
  // this is done under the mutex so that a writer that opened it at the same
  // moment never sees a half-set Count.
  if (!existed && Mutex) {
    platform::NamedMutexLock lock(*Mutex, kPlugMutexWaitMs);
    if (lock.held()) WriteCount(0);
  }
}

void TPlugMsgBase::CloseMap() {
  View = nullptr;
  Mapping.reset();
}

void TPlugMsgBase::Log(std::string_view line) const {
  if (log_.Sink() != nullptr)
    log_(line, TIndxLog::kNotice);
  else
    platform::IpcLog(line);
}

int32_t TPlugMsgBase::ReadCount() const {
  return platform::le::GetI32(View + kPlugCount);
}

void TPlugMsgBase::WriteCount(int32_t count) {
  platform::le::PutI32(View + kPlugCount, count);
}
