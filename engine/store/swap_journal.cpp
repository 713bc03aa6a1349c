// TSwapJournal: writing, dropping and finishing the swap journal "_jr".
#include "engine/store/swap_journal.h"

#include <fcntl.h>

#include "engine/common/big_file_stream.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "platform/file_handle.h"
#include "platform/little_endian.h"
#include "platform/log.h"

namespace {

// Reads the first kJournalSize bytes of the journal; false when it is
// shorter or cannot be read.
bool ReadJournal(const std::string& Name, uint8_t (&Out)[kJournalSize]) {
  platform::FileHandle fh = platform::FileHandle::Open(Name, O_RDONLY);
  if (!fh.Valid()) return false;
  if (fh.Size() < static_cast<int64_t>(kJournalSize)) return false;
  return fh.ReadAt(Out, kJournalSize, 0) == static_cast<int64_t>(kJournalSize);
}

}  // namespace

bool TSwapJournal::Write(int32_t Kind, const TJoinCounters& Counters, TIoError* Error) const {
  uint8_t b[kJournalSize] = {};
  platform::le::PutI32(b, Kind);
  platform::le::PutI32(b + 4, Counters.hist_count);
  platform::le::PutI32(b + 8, Counters.historyjointcount);
  platform::le::PutI32(b + 12, Counters.sumjoin);
  platform::le::PutI32(b + 16, Counters.sumjoinstep);
  platform::le::PutI32(b + 20, Counters.firstjoin);
  platform::le::PutDouble(b + 24, Counters.JoinBase);
  return ReplaceFileWith(files_.Journal, b, kJournalSize, Error, *env_);
}

void TSwapJournal::Drop() const {
  DeleteIndexFile(files_.Journal);
}

bool TSwapJournal::Recover(const TApplyCounters& ApplyCounters) const {
  uint8_t b[kJournalSize];
  bool ok = true;
  TIoError failure;
  if (IndexFileExists(files_.Journal) && ReadJournal(files_.Journal, b)) {
    int32_t kind = platform::le::GetI32(b);
    Log([&] { return "[INDX_OPEN] Finish interrupted swap, kind=" + std::to_string(kind); },
        TIndxLog::kDetail);
    if (kind == kJournalMergeSwap) {
      if (IndexFileExists(files_.Out)) ok = RenameIndexFile(files_.Out, files_.Dict, &failure);
      if (ok && IndexFileExists(files_.OutPostings))
        ok = RenameIndexFile(files_.OutPostings, files_.Postings, &failure);
    } else if (kind == kJournalJoinSwap || kind == kJournalFirstJoin) {
      TJoinCounters c;
      c.hist_count = platform::le::GetI32(b + 4);
      c.historyjointcount = platform::le::GetI32(b + 8);
      c.sumjoin = platform::le::GetI32(b + 12);
      c.sumjoinstep = platform::le::GetI32(b + 16);
      c.firstjoin = platform::le::GetI32(b + 20);
      c.JoinBase = platform::le::GetDouble(b + 24);
      ok = ApplyCounters ? ApplyCounters(c) : false;
      if (ok && kind == kJournalJoinSwap) {
        if (IndexFileExists(files_.Out))
          ok = RenameIndexFile(files_.Out, files_.DictJoin, &failure);
        if (ok && IndexFileExists(files_.OutPostings))
          ok = RenameIndexFile(files_.OutPostings, files_.PostingsJoin, &failure);
      }
      if (ok) {
        for (const std::string* name : {&files_.Dict, &files_.Postings}) {
          TBigFileStream empty(*name, kFileModeCreate);
          failure.Note(empty.Failure());
          ok = ok && empty.IsOpen();
        }
      }
    } else if (kind == kJournalFastDumpSwap && !files_.Dump.empty()) {
      // The postings first: the record file names the pair's new half.
      if (IndexFileExists(files_.DumpOutPostings))
        ok = RenameIndexFile(files_.DumpOutPostings, files_.DumpPostings, &failure);
      if (ok && IndexFileExists(files_.DumpOut))
        ok = RenameIndexFile(files_.DumpOut, files_.Dump, &failure);
    }
    if (!ok) {
      Log(failure.After("[INDX_OPEN] Cannot finish the interrupted swap"), TIndxLog::kError);
      return false;
    }
    SyncFolderOf(files_.Journal);
  }
  Drop();
  // Output of a merge, a join or a dump that never reached its journal is
  // incomplete, and so is what a writer left aside (".new").
  for (const std::string* name :
       {&files_.OutPostings, &files_.Out, &files_.DumpOutPostings, &files_.DumpOut}) {
    if (name->empty()) continue;
    DeleteIndexFile(*name);
    DeleteIndexFile(*name + ".new");
  }
  for (const std::string* name : {&files_.DumpPostings, &files_.Dump})
    if (!name->empty()) DeleteIndexFile(*name + ".new");
  // Postings kept for a run's next merge: the run is over.
  if (!files_.PostingsSpare.empty()) DeleteIndexFile(files_.PostingsSpare);
  return true;
}
