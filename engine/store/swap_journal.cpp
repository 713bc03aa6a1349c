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
// shorter (Failure left as it was) or cannot be read (noted in Failure).
bool ReadJournal(TFileEnv& Env, const std::string& Name, uint8_t (&Out)[kJournalSize],
                 TIoError& Failure) {
  platform::FileHandle fh = Env.Open(Name, O_RDONLY, 0, &Failure);
  if (!fh.Valid()) return false;
  const int64_t size = Env.Size(fh, &Failure);
  if (size < 0) return false;
  if (size < static_cast<int64_t>(kJournalSize)) return false;
  const int64_t got = Env.ReadAt(fh, Out, kJournalSize, 0, &Failure);
  if (got == static_cast<int64_t>(kJournalSize)) return true;
  Failure.Note(Name, EIO, "read");
  return false;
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
  env_->Remove(files_.Journal, nullptr);
}

bool TSwapJournal::Recover(const TApplyCounters& ApplyCounters) const {
  uint8_t b[kJournalSize];
  bool ok = true;
  TIoError failure;
  const bool read =
      IndexFileExists(files_.Journal) && ReadJournal(*env_, files_.Journal, b, failure);
  if (failure.Known()) {
    // The journal stays for the next open: it may name a swap to finish.
    Log(failure.After("[INDX_OPEN] Cannot read the swap journal"), TIndxLog::kError);
    return false;
  }
  if (read) {
    int32_t kind = platform::le::GetI32(b);
    Log([&] { return "[INDX_OPEN] Finish interrupted swap, kind=" + std::to_string(kind); },
        TIndxLog::kDetail);
    if (kind == kJournalMergeSwap) {
      if (IndexFileExists(files_.Out)) ok = env_->Rename(files_.Out, files_.Dict, &failure);
      if (ok && IndexFileExists(files_.OutPostings))
        ok = env_->Rename(files_.OutPostings, files_.Postings, &failure);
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
        if (IndexFileExists(files_.Out)) ok = env_->Rename(files_.Out, files_.DictJoin, &failure);
        if (ok && IndexFileExists(files_.OutPostings))
          ok = env_->Rename(files_.OutPostings, files_.PostingsJoin, &failure);
      }
      if (ok) {
        for (const std::string* name : {&files_.Dict, &files_.Postings}) {
          TBigFileStream empty(*name, kFileModeCreate, *env_);
          failure.Note(empty.Failure());
          ok = ok && empty.IsOpen();
        }
      }
    } else if (kind == kJournalFastDumpSwap && !files_.Dump.empty()) {
      // The postings first: the record file names the pair's new half.
      if (IndexFileExists(files_.DumpOutPostings))
        ok = env_->Rename(files_.DumpOutPostings, files_.DumpPostings, &failure);
      if (ok && IndexFileExists(files_.DumpOut))
        ok = env_->Rename(files_.DumpOut, files_.Dump, &failure);
    }
    if (!ok) {
      Log(failure.After("[INDX_OPEN] Cannot finish the interrupted swap"), TIndxLog::kError);
      return false;
    }
    env_->SyncFolder(files_.Journal, nullptr);
  }
  Drop();
  // Output of a merge, a join or a dump that never reached its journal is
  // incomplete, and so is what a writer left aside (".new").
  for (const std::string* name :
       {&files_.OutPostings, &files_.Out, &files_.DumpOutPostings, &files_.DumpOut}) {
    if (name->empty()) continue;
    env_->Remove(*name, nullptr);
    env_->Remove(*name + ".new", nullptr);
  }
  for (const std::string* name : {&files_.DumpPostings, &files_.Dump})
    if (!name->empty()) env_->Remove(*name + ".new", nullptr);
  // Postings kept for a run's next merge: the run is over.
  if (!files_.PostingsSpare.empty()) env_->Remove(files_.PostingsSpare, nullptr);
  return true;
}
