// NEW_SEARCH_SPECIAL: the unfiltered lookup of one folder's id on a
// connection of the call's own.
#include "engine/search/special_search.h"

#include <exception>
#include <mutex>

#include "engine/common/folder_key.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_term.h"
#include "engine/search/search_start.h"

namespace {

void Log(TIndxSearchSide& indx, const char* message, int level) {
  ConfLog(indx.GetConf(), message, level);
}

}  // namespace

int NEW_SEARCH_SPECIAL(TIndxSearchSide& Indx, const std::string& Id, const std::string& UserName,
                       const TOnSpecialResult& OnResult,
                       const TIndxSearchSide::TOnConnection& OnConnection, int Count,
                       const TSearchCriterias& Criteria) {
  bool reported = false;
  // The flag is set before OnResult runs, so a callback that throws still counts as told and does
  // not get a second call with nil at the end.
  auto report = [&](const TFINDDOCS* set) {
    reported = true;
    if (OnResult) OnResult(set);
  };

  Log(Indx, "[NEW_SEARCH_SPECIAL] Try Get Connection", TIndxLog::kDetail);
  std::shared_ptr<TIndx_Search> conn;
  TSearchConnUse use;
  try {
    conn = Indx.GetOrOpenConnection(Id, UserName, nullptr, nullptr, &use);
  } catch (const std::exception&) {
    ConfLog(Indx.GetConf(), "Exception TINDX.NEW_SEARCH_SPECIAL GetOrOpenConnection", 0);
    conn.reset();
  }
  if (!conn || !use.Ok()) {
    report(nullptr);
    return ssrNoConnection;
  }
  Log(Indx, "[NEW_SEARCH_SPECIAL] Get Connection", TIndxLog::kDetail);
  TIndx_Search& c = *conn;
  auto close = [&] { Indx.CloseSearchConnection(std::string(), conn, OnConnection); };
  bool files_open;
  {
    // The lock covers just the read of the flag; close and report below run after it is released.
    platform::RecursiveLockGuard g(c.Lock);
    files_open = c.FilesOpen;
  }
  if (!files_open) {
    close();
    report(nullptr);
    return ssrNoConnection;
  }

  TQueryTerm term;
  int outcome = ssrNothingFound;
  try {
    // The folder field's id of the folder (its letter case kept: paths
    // are case-sensitive here).
    term.Field = fldGFileDir;
    // With Count 0 the id is made from an empty text, but the test before the lookup keeps that id
    // from being searched.
    term.WordId = FolderId(Count >= 1 ? std::string_view(Criteria[0].Text) : std::string_view());
    Log(Indx, "[NEW_SEARCH_SPECIAL] Try Search", TIndxLog::kDetail);
    bool found;
    {
      platform::RecursiveLockGuard g(c.Lock);
      // Count and text are tested first, so an empty folder never reaches the index. The last
      // argument, true, turns off the deleted, inserting and date checks and builds the set
      // without a hash. The lookup takes c.Lock again, which works because the lock is recursive.
      found = Count >= 1 && !Criteria[0].Text.empty() && Indx.New_Search_WORD_DOCS(&c, term, true);
    }
    if (!found) {
      Log(Indx, "[NEW_SEARCH_SPECIAL] Nothing Found, Try Exit", TIndxLog::kDetail);
    } else if (!term.Docs) {
      Log(Indx, "[NEW_SEARCH_SPECIAL] FDocs=nil, Try Exit", TIndxLog::kDetail);
    } else {
      Log(Indx, "[NEW_SEARCH_SPECIAL] Try Run Special Proc", TIndxLog::kDetail);
      // Term still owns the set here, and the lock is already released while OnResult works on it.
      report(term.Docs.get());
      Log(Indx, "[NEW_SEARCH_SPECIAL] Run Special Proc, clear PW", TIndxLog::kDetail);
      Indx.ResetTerm(term);
      Log(Indx, "[NEW_SEARCH_SPECIAL] Try Exit", TIndxLog::kDetail);
      outcome = ssrResultReady;
    }
  } catch (const std::exception&) {
    ConfLog(Indx.GetConf(), "Exception TINDX.NEW_SEARCH_SPECIAL", 0);
    // An exception from OnResult also lands here, so the result can be 3 although the callback had
    // received the set.
    outcome = ssrNothingFound;
  }
  // Repeats the reset harmlessly after a success; after an exception it is what frees the set.
  Indx.ResetTerm(term);
  close();
  // Unlike a found set, nil is delivered after the connection has been closed.
  if (outcome != ssrResultReady && !reported) report(nullptr);
  Log(Indx, "[NEW_SEARCH_SPECIAL] Exit", TIndxLog::kDetail);
  return outcome;
}
