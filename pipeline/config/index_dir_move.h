// Moving the index to another folder: the files of the index set and the
// word-normalisation folder "ispell" are copied into the new folder, and the
// old ones are deleted only when every copy is complete. Called by
// TINDXCONF.MoveIndexDir at program start, before the engine opens the index.
//
// Only the exact names of the index set are moved (IndexFileNames: every
// file engine/store/index_file_set.h lists), so other files that happen to
// lie in the index folder are never touched. The two folders are compared by
// identity (device and inode), so a folder reached under another name (a
// symbolic link, a bind mount) is the same folder and nothing is moved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/store/index_file_set.h"

// Drives the progress display of a move (the index-copy dialog). All calls
// come from the thread that moves.
class TIndexMoveProgress {
 public:
  virtual ~TIndexMoveProgress() = default;
  virtual void Start(int Steps) = 0;
  virtual void Step() = 0;
  virtual void Finish() = 0;
};

// Why a move did not happen or failed.
enum class TIndexMoveResult {
  Moved,
  FolderMissing,  // one of the two folders does not exist
  SameFolder,     // both names lead to the same folder
  InsideOld,      // the new folder lies in the old folder's "TEMP" or "ispell"
  CopyFailed,     // a copy failed; the old files are unchanged and no partial copy is left
};

// Moves the index files of IndexName from OldDir to NewDir (both with or
// without a trailing "/"). Error receives the failing step for the log.
TIndexMoveResult MoveIndexFiles(const std::string& OldDir, const std::string& NewDir,
                                std::string_view IndexName, TIndexMoveProgress* Progress,
                                std::string& Error);
