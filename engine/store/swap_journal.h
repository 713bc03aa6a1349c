// TSwapJournal: the swap journal "_jr" of one index (layout in
// engine/store/index_files_format.h). A merge or join writes it, by rename,
// once its output is complete and before any file of a pair is replaced,
// and drops it when the replacement is done. Opening the index calls
// Recover, which finishes a swap the journal still records and drops output
// that never reached a journal. Used by the indexing thread, or while the
// index is opened, with the engine's full lock held or no search running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/common/file_env.h"
#include "engine/common/io_error.h"
#include "engine/store/join_counters.h"
#include "platform/log.h"

class TSwapJournal {
 public:
  // The files a swap touches: the journal, the main pair, the join pair,
  // the output of a merge or join, the fast dump pair and a new dump, and
  // the main postings kept from before a run's last merge.
  struct TFiles {
    std::string Journal;
    std::string Dict, Postings;
    std::string DictJoin, PostingsJoin;
    std::string Out, OutPostings;
    std::string Dump, DumpPostings;
    std::string DumpOut, DumpOutPostings;
    std::string PostingsSpare;
  };
  // Called by Recover with the counters of a join journal (the values after
  // the join; LastSaveSeconds is not recorded); it puts them into the
  // header. False stops the recovery.
  using TApplyCounters = std::function<bool(const TJoinCounters&)>;

  TSwapJournal() = default;
  // Log's sink and Env must outlive the journal object.
  TSwapJournal(TFiles Files, TLogTo Log, TFileEnv& Env = TFileEnv::Platform())
      : files_(std::move(Files)), Log(Log), env_(&Env) {}

  const std::string& FileName() const { return files_.Journal; }
  // The file system the journal is written through from now on.
  void UseFileEnv(TFileEnv& Env) { env_ = &Env; }

  // Replaces "_jr" with a journal of Kind (kJournal*) and Counters (all but
  // LastSaveSeconds); false when it cannot be written (the old journal, if
  // any, stays; the failure is noted in *Error when given).
  bool Write(int32_t Kind, const TJoinCounters& Counters, TIoError* Error = nullptr) const;
  // Deletes "_jr".
  void Drop() const;
  // Finishes the swap the journal records: a merge swap renames the output
  // over the main pair; a join swap hands its counters to ApplyCounters,
  // renames the output over the join pair and empties the main pair; a
  // first join hands its counters on and empties the main pair; a fast dump
  // swap renames the new dump over the dump pair. A journal of another size
  // or kind is dropped unread. Then the journal and any output (with the
  // aside files of its writers) and the kept postings are deleted. False
  // (journal kept) when a step of the swap fails.
  bool Recover(const TApplyCounters& ApplyCounters) const;

 private:
  TFiles files_;
  TLogTo Log;
  TFileEnv* env_ = &TFileEnv::Platform();
};
