// TSecDirs: the folder table of the multi-user variant. Maps a folder id
// (engine/common/folder_key.h) to the users allowed to see the documents below that
// folder, and marks the ancestors of such folders so that the walker knows
// where to look again. Built by the crawler at the start of a crawl from the
// index's user list (normally empty: then nothing is limited), then only read
// by the folder walker on the indexing thread; the entries stay where they
// are until the next Build or Clear.
//
// Hash: Capacity x 3 slots of entry indexes (-1 empty); the home slot of an
// id is (id XOR 0x80000000, unsigned) mod the slot count, linear probing with
// wrap-around.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One user of the user list: its id and the folders it may see (none: no
// limits).
struct TSecDirsUser {
  int32_t Id = 0;
  std::vector<std::string> Folders;
};

struct TSecDirsItem {
  int32_t FolderId = 0;
  bool IsAncestor = false;
  std::vector<int32_t> Users;
};

class TSecDirs {
 public:
  TSecDirs() = default;

  void Clear();
  // Fills the table from UserList. A user without folders, and every user in
  // live mode, has no limits (OpenUsers).
  void Build(const std::vector<TSecDirsUser>& UserList, bool LiveMode);
  // Hash lookup; Index is the entry's position in Items.
  bool Find(int32_t FolderId, int32_t& Index) const;

  bool Empty() const { return Items.empty(); }
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  int32_t Capacity() const { return capacity_; }
  std::span<const int32_t> OpenUsers() const { return open_users_; }

  std::vector<TSecDirsItem> Items;

 private:
  // The entry of FolderId, created when missing; -1 when the table is full.
  int32_t FindOrAdd(int32_t FolderId);
  size_t HomeSlot(int32_t FolderId) const;

  int32_t capacity_ = 0;
  std::vector<int32_t> hash_;
  std::vector<int32_t> open_users_;
};
