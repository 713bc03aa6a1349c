// New_Search_Start_With_Empty and the two helpers it shares with the result
// list: the set of all documents and the selected row's new index.
#include "engine/search/search_start.h"

#include <exception>
#include <mutex>
#include <utility>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_parser.h"
#include "engine/search/result_sort.h"
#include "engine/search/word_lookup.h"
#include "engine/store/search_docs_memory.h"

namespace {

constexpr int kLogLevel = 7;

void Log(TIndxSearchSide& indx, const char* message) {
  ConfLog(indx.GetConf(), message, kLogLevel);
}

// The document id of row Row of the connection's last result; 0 when the
// connection or the row is gone.
int32_t SelectedDocId(TIndxSearchSide& indx, const std::string& id, int32_t row) {
  std::shared_ptr<TIndx_Search> c = indx.New_Search_Get_Connection_By_Id(id);
  if (!c) return 0;
  platform::RecursiveLockGuard g(c->Lock);
  if (row >= c->Result.Count()) return 0;
  return c->Result.Item(row).DocId;
}

// Copies Set's items into the connection's result (no positions, no hash).
bool CopyToResult(TIndx_Search& c, const TFINDDOCS& set) REQUIRES(c.Lock) {
  c.Result.Empty();
  if (set.Count() == 0) return false;
  if (!c.Result.SetSize(set.Count(), TFINDDOCS::kNoPositions, false)) return false;
  for (int32_t i = 0; i < set.Count(); ++i) c.Result.Add(set.Item(i), false);
  return true;
}

}  // namespace

bool All_Docs_As_Search_Result(TIndxSearchSide& Indx, TIndx_Search& Connection) {
  platform::RecursiveLockGuard g(Connection.Lock);
  TFINDDOCS& result = Connection.Result;
  result.Empty();
  const TSearchDocsMemory& docs = Indx.Face().GetSearchDocs();
  // An empty table has nothing to list; sizing for 0 would ask the set for
  // its largest capacity.
  if (docs.Count() == 0) return false;
  if (!result.SetSize(docs.Count(), TFINDDOCS::kNoPositions, false)) return false;
  for (int32_t i = 0; i < docs.Count(); ++i) {
    const TSearchDocRec& r = docs.Record(i);
    if (r.State == kDocDeleted || !docs.RecordInDateRange(Connection.DateRange, r)) continue;
    TFindDocItem item;
    item.DocId = r.DocId;
    result.Add(item, false);
  }
  return result.Count() > 0;
}

void FindSelectedDoc(TIndx_Search& Connection, int32_t DocId) {
  platform::RecursiveLockGuard g(Connection.Lock);
  Connection.SelectedIndex = -1;
  for (int32_t i = 0; i < Connection.Result.Count(); ++i) {
    if (Connection.Result.Item(i).DocId == DocId) {
      Connection.SelectedIndex = i;
      return;
    }
  }
}

int New_Search_Start_With_Empty(TIndxSearchSide& Indx, const std::string& Id,
                                const std::string& UserName, const TSearchCriterias& Criteria,
                                int Count, const TSearchDateRange& DateRange, int32_t SmartFolder,
                                int32_t SortOrder, int32_t SelectedRow,
                                const TIndxSearchSide::TOnNewConnection& OnNewConnection,
                                const TIndxSearchSide::TOnConnection& OnConnection,
                                std::shared_ptr<TIndx_Search>* Served) {
  Log(Indx, "[SEARCH_START] New_Search_Start_With_Empty");
  if (Served) Served->reset();

  // The document of the row selected before this search.
  int32_t selected_doc = 0;
  if (SelectedRow >= 0) {
    Log(Indx, "[SEARCH_START] Try Get Selected Doc Index");
    selected_doc = SelectedDocId(Indx, Id, SelectedRow);
    Log(Indx, "[SEARCH_START] Get Selected Doc Index");
  }

  // The connection.
  Log(Indx, "[SEARCH_START] Try Get Connection By Id");
  // The search's use of the connection is marked before the connection is
  // reset and lasts until the search is done, so a close from another
  // thread waits for it; a connection being closed is not handed out.
  std::shared_ptr<TIndx_Search> conn;
  TSearchConnUse use;
  try {
    conn = Indx.GetOrOpenConnection(Id, UserName, OnNewConnection, OnConnection, &use);
  } catch (const std::exception&) {
    ConfLog(Indx.GetConf(), "Exception TINDX.New_Search_Start_With_Empty GetOrOpenConnection", 0);
    conn.reset();
  }
  Log(Indx, "[SEARCH_START] Get Connection By Id");
  if (!conn || !use.Ok()) {
    if (OnConnection) OnConnection(nullptr);
    return ssrNoConnection;
  }
  TIndx_Search& c = *conn;
  auto close = [&](int result) {
    Indx.CloseSearchConnection(std::string(), conn, OnConnection);
    return result;
  };
  {
    platform::RecursiveLockGuard g(c.Lock);
    if (!c.FilesOpen) return close(ssrNoConnection);
  }
  // A damaged index gives no answer rather than a partial one.
  auto damaged = [&] {
    ConfLog(Indx.GetConf(), "[SEARCH_START] The index files are damaged, the search fails", 0);
    return close(ssrIndexDamaged);
  };
  if (Indx.Face().IndexDamaged()) return damaged();
  Log(Indx, "[SEARCH_START] Connection is Normal");

  std::unique_ptr<TQueryNode> tree;
  bool empty_query = false;
  bool fast_and = false;
  bool single_term = false;
  int outcome = ssrNothingFound;
  try {
    platform::RecursiveUniqueLock lock(c.Lock);
    // The query text, the category and the search's state.
    const TQueryText query = BuildQueryText(Criteria, Count, Indx.GetConf());
    empty_query = query.Empty;
    c.Category = query.Category;
    c.DateRange = DateRange;
    c.SmartFolder = SmartFolder;
    c.Terms.clear();

    // Parse and look the terms up.
    if (!empty_query) {
      Log(Indx, "[SEARCH_START] QParser to parse criterias");
      TQueryParser parser(Indx.Face().GetIspell(), c.Terms, Indx.GetConf());
      tree = parser.Parse(query.Text);
      if (!tree || c.Terms.empty()) {
        tree.reset();
        lock.unlock();
        return close(ssrNoQuery);
      }
      fast_and = IsAllAnd(tree.get());
      Log(Indx, "[SEARCH_START] Begin Searching Words");
      // One plain term: its documents go straight into the result.
      if (fast_and && c.Terms.size() == 1) {
        const TSingleTermLookup one = New_Search_SINGLE_TERM(Indx, c, *c.Terms[0]);
        if (one == TSingleTermLookup::Found) {
          single_term = true;
        } else if (one != TSingleTermLookup::Disordered) {
          tree.reset();
          lock.unlock();
          if (Indx.Face().IndexDamaged()) return damaged();
          Log(Indx, "[SEARCH_START] Word not found and fastand, so try Close and exit");
          close(ssrNothingFound);
          Log(Indx, "[SEARCH_START] Close and exit");
          return ssrNothingFound;
        }
      }
      for (auto& term : c.Terms) {
        if (single_term) break;
        const bool found_word = Indx.New_Search_WORD_DOCS(&c, *term, false);
        if (!found_word && Indx.Face().IndexDamaged()) {
          tree.reset();
          lock.unlock();
          return damaged();
        }
        if (found_word || !fast_and) continue;
        Log(Indx, "[SEARCH_START] Word not found and fastand, so try Close and exit");
        tree.reset();
        lock.unlock();
        close(ssrNothingFound);
        Log(Indx, "[SEARCH_START] Close and exit");
        return ssrNothingFound;
      }
      Log(Indx, "[SEARCH_START] End Searching Words");
    }

    // Evaluate.
    c.NotBase.Clear();
    c.NotBaseComputed = false;
    bool found = false;
    if (single_term) {
      found = c.Result.Count() > 0;
    } else if (empty_query) {
      Log(Indx, "[SEARCH_START] itsempty=true, Try All_Docs_As_Search_Result");
      found = All_Docs_As_Search_Result(Indx, c);
      Log(Indx, "[SEARCH_START] All_Docs_As_Search_Result");
    } else if (fast_and) {
      Log(Indx, "[SEARCH_START] fastand=true, Try New_Search_SEARCH_AND_DOCS_Fast");
      New_Search_SEARCH_AND_DOCS_Fast(Indx, c);
      found = c.Result.Count() > 0;
      Log(Indx, "[SEARCH_START] fastand=true, New_Search_SEARCH_AND_DOCS_Fast");
    } else {
      Log(Indx, "[SEARCH_START] try QParser_Execute");
      std::unique_ptr<TFINDDOCS> owned;
      TFINDDOCS* set = QParser_Execute(Indx, c, tree.get(), owned);
      Log(Indx, "[SEARCH_START] QParser_Execute");
      if (!set) {
        Log(Indx, "[SEARCH_START] Result nil, exit");
      } else {
        Log(Indx, "[SEARCH_START] Try making copy of finddocs to result, calc_weights");
        // The set may be a term's own set or the NOT base set: copy it
        // before either goes.
        found = CopyToResult(c, *set);
        owned.reset();
        c.NotBase.Clear();
        c.NotBaseComputed = false;
        if (found) CalcWeights(Indx, c);
      }
    }
    tree.reset();
    if (!found) {
      lock.unlock();
      return close(ssrNothingFound);
    }

    // Keep what the result list needs. The terms stay (their
    // indexes are the hit lists' entries); their sets go.
    if (const std::string main_id = Indx.Face().GetMainConnectionId();
        !main_id.empty() && c.Id == main_id)
      Indx.New_search_InitSearchBins(&c, true);
    Indx.FreeTermDocs(&c);
    lock.unlock();

    // Order.
    Log(Indx, "[SEARCH_START] End of search, try sort");
    SortResult(Indx, c, SortOrder);
    Log(Indx, "[SEARCH_START] sort");

    // The selected document's new row.
    if (selected_doc != 0) {
      Log(Indx, "[SEARCH_START] Try Find Selected Doc_id");
      FindSelectedDoc(c, selected_doc);
      Log(Indx, "[SEARCH_START] Find Selected Doc_id");
    }
    outcome = ssrResultReady;
  } catch (const std::exception&) {
    ConfLog(Indx.GetConf(), "Exception TINDX.New_Search_Start_With_Empty", 0);
    tree.reset();
    return close(ssrNothingFound);
  }
  if (Served) *Served = conn;
  return outcome;
}
