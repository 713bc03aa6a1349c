/*
 * Turns a user list into a hashed table of folder ids that tells which users may see each limited
 * folder. Build sizes the table, adds the listed folders and their ancestors, then passes users
 * down from upper to lower folders. Lookups and insertions share one probe sequence, and entries
 * are removed only all together, by Clear.
 */
#include "pipeline/config/sec_dirs.h"

#include <algorithm>

#include "engine/common/folder_key.h"

void TSecDirs::Clear() {
  Items.clear();
  hash_.clear();
  open_users_.clear();
  capacity_ = 0;
}

// Needs a non-empty hash_, since it divides by its size. With 12 slots, id 1 goes to slot 9 and id
// -1 to slot 7.
size_t TSecDirs::HomeSlot(int32_t FolderId) const {
  return (static_cast<uint32_t>(FolderId) ^ 0x80000000u) % hash_.size();
}

bool TSecDirs::Find(int32_t FolderId, int32_t& Index) const {
  if (hash_.empty()) return false;
  size_t slot = HomeSlot(FolderId);
  for (size_t probes = 0; probes < hash_.size(); ++probes) {
    int32_t at = hash_[slot];
    // Single entries are never removed, so an empty slot ends the probe chain.
    if (at < 0) return false;
    if (Items[static_cast<size_t>(at)].FolderId == FolderId) {
      Index = at;
      return true;
    }
    slot = (slot + 1) % hash_.size();
  }
  return false;
}

int32_t TSecDirs::FindOrAdd(int32_t FolderId) {
  int32_t index = -1;
  if (Find(FolderId, index)) return index;
  // Keeping Items within capacity_ leaves two thirds of the slots empty, so the probe loop below
  // ends.
  if (static_cast<int32_t>(Items.size()) >= capacity_ || hash_.empty()) return -1;
  size_t slot = HomeSlot(FolderId);
  while (hash_[slot] >= 0) slot = (slot + 1) % hash_.size();
  index = static_cast<int32_t>(Items.size());
  hash_[slot] = index;
  Items.push_back(TSecDirsItem{FolderId, false, {}});
  return index;
}

void TSecDirs::Build(const std::vector<TSecDirsUser>& UserList, bool LiveMode) {
  Clear();
  if (UserList.empty()) return;
  std::vector<const TSecDirsUser*> limited;
  int32_t components = 0;
  for (const TSecDirsUser& user : UserList) {
    if (user.Folders.empty() || LiveMode) {
      open_users_.push_back(user.Id);
      continue;
    }
    limited.push_back(&user);
    // Ancestors shared by several folders are counted each time, so the sum may exceed the entries
    // needed.
    for (const std::string& folder : user.Folders) components += FolderLevelCount(folder);
  }
  if (limited.empty() || components == 0) return;
  capacity_ = components;
  hash_.assign(static_cast<size_t>(capacity_) * 3, -1);

  // First pass: each limited folder gets its users, each of its ancestors an
  // entry marked as such.
  std::vector<int32_t> chain;
  for (const TSecDirsUser* user : limited) {
    for (const std::string& folder : user->Folders) {
      chain.clear();
      GetDirIds(folder, chain);
      if (chain.empty()) continue;
      int32_t index = FindOrAdd(chain.back());
      if (index >= 0) {
        // This reference must not outlive the next FindOrAdd, whose push_back may move Items.
        std::vector<int32_t>& users = Items[static_cast<size_t>(index)].Users;
        if (std::find(users.begin(), users.end(), user->Id) == users.end())
          users.push_back(user->Id);
      }
      for (size_t k = 0; k + 1 < chain.size(); ++k) {
        int32_t up = FindOrAdd(chain[k]);
        if (up >= 0) Items[static_cast<size_t>(up)].IsAncestor = true;
      }
    }
  }

  // Second pass: a limited folder is also seen by the users of the folders
  // above it.
  for (const TSecDirsUser* user : limited) {
    // This waits for the first pass because a parent may be listed after its child. If user 1 has
    // /a/b/ and user 2 has /a/, /a/b/ ends with users 1 and 2, /a/ with 2 alone.
    for (const std::string& folder : user->Folders) {
      chain.clear();
      GetDirIds(folder, chain);
      int32_t index = -1;
      if (chain.empty() || !Find(chain.back(), index)) continue;
      std::vector<int32_t> merged = Items[static_cast<size_t>(index)].Users;
      for (size_t k = 0; k + 1 < chain.size(); ++k) {
        int32_t up = -1;
        if (!Find(chain[k], up)) continue;
        for (int32_t id : Items[static_cast<size_t>(up)].Users)
          if (std::find(merged.begin(), merged.end(), id) == merged.end()) merged.push_back(id);
      }
      if (merged.size() > Items[static_cast<size_t>(index)].Users.size())
        Items[static_cast<size_t>(index)].Users = std::move(merged);
    }
  }
}
