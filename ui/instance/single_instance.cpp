/*
 * Admits or refuses a program start by a counter in named memory, changed only under a mutex of
 * the same name. CheckPrevious raises the counter and the destructor lowers it, with
 * InstanceCounted_ linking the two. A refused start therefore leaves the counter alone.
 */
#include "ui/instance/single_instance.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "platform/runtime_folder.h"

// "/opt/app/demo" gives "demoSYSB1983456"; an Argv0 without a slash is used whole.
std::string InstanceMappingName(std::string_view Argv0) {
  size_t slash = Argv0.find_last_of('/');
  std::string name(slash == std::string_view::npos ? Argv0 : Argv0.substr(slash + 1));
  name += "SYSB1983456";
  name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
  return name;
}

bool TSingleInstance::CheckPrevious(int32_t OwnHandle, int32_t& OtherHandle, int32_t MaxCount) {
  OtherHandle = 0;
  bool existed = false;
  Memory_ = platform::NamedMemory::Create(MappingName_, kInstanceInfoSize, &existed);
  if (Memory_) Mutex_ = platform::NamedMutex::Create(MappingName_);
  if (!Memory_ || !Mutex_) {
    platform::IpcLog("[CheckPrevious] the instance block \"" + MappingName_ +
                     "\" cannot be created");
    Memory_.reset();
    Unavailable_ = true;
    return false;
  }
  platform::NamedMutexLock lock(*Mutex_, kLockTimeoutMs);
  if (!lock.held()) {
    platform::IpcLog("[CheckPrevious] the instance lock was not granted");
    // Counts as another instance running, with OtherHandle still 0.
    return true;
  }
  if (lock.abandoned())
    platform::IpcLog("[CheckPrevious] the instance lock was abandoned by a dead process");
  uint8_t* block = Memory_->data();
  // The inner max keeps the clamp's bounds in order when MaxCount is negative. With MaxCount 1,
  // the first start reads 0 and stores 1; the second reads 1 and is refused.
  const int32_t count =
      std::clamp(platform::le::GetI32(block + kInstanceCount), 0, std::max(MaxCount, 0));
  if (count < MaxCount) {
    platform::le::PutI32(block + kInstanceFirstHandle, OwnHandle);
    platform::le::PutI32(block + kInstanceCount, count + 1);
    InstanceCounted_ = true;
    return false;
  }
  OtherHandle = platform::le::GetI32(block + kInstanceFirstHandle);
  return true;
}

TSingleInstance::~TSingleInstance() {
  if (!InstanceCounted_ || !Memory_ || !Mutex_) return;
  // The lock is a local, so it is released before the members Mutex_ and Memory_ are destroyed.
  platform::NamedMutexLock lock(*Mutex_, kLockTimeoutMs);
  if (!lock.held()) {
    platform::IpcLog(
        "[CheckPrevious] the instance lock was not granted at the end; the count stays");
    return;
  }
  uint8_t* block = Memory_->data();
  const int32_t count = platform::le::GetI32(block + kInstanceCount);
  platform::le::PutI32(block + kInstanceCount, count > 0 ? count - 1 : 0);
}
