// TIndxFolderSource: what the store asks the folder walker that produced a
// found item (TSpiderFile::Source) while it inserts that item: the folder ids
// of the item's folder chain and the access lists of its folder. The folder
// walker of the crawler implements it; the store only reads through it, on
// the indexing thread, between the walker yielding the item and asking for
// the next one (the answers describe the walker's current item and stay
// valid only until the walker moves on).
//
// Called once per document, not per word, so a virtual call is fine here.
#pragma once

#include <cstdint>
#include <span>

class TIndxFolderSource {
 public:
  virtual ~TIndxFolderSource() = default;

  // Number of folder ids in the current item's chain (root first; inside an
  // archive the archive and its inner folders follow).
  virtual int32_t DirIdCount() const = 0;
  // The Index-th id of that chain, Index from 1 to DirIdCount(); false (and
  // id untouched) outside that range.
  virtual bool GetDirId(int32_t index, int32_t& id) const = 0;

  // Ids of the users that the walker's folder table assigns to the current
  // item's folder (empty without user records).
  virtual std::span<const int32_t> FolderUsers() const = 0;
  // Ids of the users without a folder restriction (empty without user records).
  virtual std::span<const int32_t> OpenUsers() const = 0;

 protected:
  TIndxFolderSource() = default;
  TIndxFolderSource(const TIndxFolderSource&) = default;
  TIndxFolderSource& operator=(const TIndxFolderSource&) = default;
};
