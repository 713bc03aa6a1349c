// TTempNamesInUse: a counted set of paths under one mutex.
#include "engine/common/temp_names_in_use.h"

TTempNamesInUse& TTempNamesInUse::Instance() {
  static TTempNamesInUse instance;
  return instance;
}

void TTempNamesInUse::Add(const std::string& Path) {
  platform::RecursiveLockGuard lock(lock_);
  // A new path starts at a count of 0, so its first Add makes 1.
  ++names_[Path];
}

void TTempNamesInUse::Remove(const std::string& Path) {
  platform::RecursiveLockGuard lock(lock_);
  auto it = names_.find(Path);
  if (it == names_.end()) return;
  // After two Adds the first Remove leaves 1 and the path stays listed; the second erases it.
  if (--it->second <= 0) names_.erase(it);
}

bool TTempNamesInUse::Contains(const std::string& Path) const {
  platform::RecursiveLockGuard lock(lock_);
  return names_.find(Path) != names_.end();
}
