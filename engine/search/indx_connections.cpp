// TIndxSearchSide: the list of search connections: finding, creating,
// opening, resetting and closing them. The list (the store's, reached
// through its read face) changes only under the main lock; a
// connection's state changes under its own Lock. Closing never waits while
// holding MainLock, because the thread it waits for may need MainLock to
// finish its search; nor does the reset gate of GetOrOpenConnection, which
// waits holding no lock at all.
#include <charconv>
#include <string>

#include "engine/common/crc_32.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/replace_file.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "platform/date_time.h"

namespace {

// A date-time as the shortest general text of 15 significant digits, with
// a '.' whatever the locale.
std::string DateTimeText(double t) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

}  // namespace

std::shared_ptr<TIndx_Search> TIndxSearchSide::New_Search_Get_Connection_By_Id(
    const std::string& Id) {
  TIndxConfBase* conf = GetConf();
  ConfLogOf(conf)([&] { return "[New_Search_Get_Connection_By_Id] Before " + Id; }, 2);
  TIndxFaceMainLock lock(face_);
  ConfLogOf(conf)([&] { return "[New_Search_Get_Connection_By_Id] In " + Id; }, 2);
  const size_t n = face_.SearchConnectionCount();
  for (size_t i = 0; i < n; ++i) {
    auto s = std::dynamic_pointer_cast<TIndx_Search>(face_.SearchConnectionAt(i));
    // A connection being closed is not handed out.
    if (s && s->Id == Id && !s->IsClosed()) {
      ConfLogOf(conf)([&] { return "[New_Search_Get_Connection_By_Id] After 1 " + Id; }, 2);
      return s;
    }
  }
  ConfLogOf(conf)([&] { return "[New_Search_Get_Connection_By_Id] After 2 " + Id; }, 2);
  return nullptr;
}

std::shared_ptr<TIndx_Search> TIndxSearchSide::GetOrOpenConnection(
    const std::string& Id, const std::string& UserName, const TOnNewConnection& OnNewConnection,
    const TOnConnection& OnConnection, TSearchConnUse* Use) {
  // The use is marked before anything of the connection changes, and the
  // reset waits until no other thread (a reader still decompressing on the
  // read buffers) uses it. A connection whose close began meanwhile refuses
  // the use and counts as not found.
  std::shared_ptr<TIndx_Search> c;
  if (!Id.empty()) c = New_Search_Get_Connection_By_Id(Id);
  if (c && !c->BeginReset()) c.reset();
  const bool created = !c;
  if (created) {
    c = CreateSearchConnection(OnConnection, OnNewConnection);
    // Closed already by the indexing side: nothing to hand out.
    if (!c->BeginReset()) return nullptr;
  }
  TSearchConnUse use = TSearchConnUse::Adopt(c);
  struct TGate {
    TIndx_Search& Conn;
    ~TGate() { Conn.EndReset(); }
  } gate{*c};
  if (created) {
    {
      platform::RecursiveLockGuard g(c->Lock);
      c->UserName = UserName;
    }
    New_Search_Open_Files(c.get());
  } else if (OnConnection) {
    OnConnection(c.get());
  }
  ResetSearchConnection(c.get());
  if (Use) *Use = std::move(use);
  return c;
}

std::shared_ptr<TIndx_Search> TIndxSearchSide::CreateSearchConnection(
    const TOnConnection& OnConnection, const TOnNewConnection& OnNewConnection) {
  auto c = std::make_shared<TIndx_Search>(this);
  std::string id;
  {
    TIndxFaceMainLock lock(face_);
    // The number in the id text counts every connection ever created, so
    // two connections never get the same text; a checksum that still hits
    // a listed id takes the next number.
    for (;;) {
      ++connection_counter_;
      std::string text =
          std::to_string(connection_counter_) + " " + DateTimeText(platform::NowDateTime());
      id = std::to_string(StringCrc32Signed(text));
      bool taken = false;
      const size_t n = face_.SearchConnectionCount();
      for (size_t i = 0; i < n; ++i) {
        auto s = std::dynamic_pointer_cast<TIndx_Search>(face_.SearchConnectionAt(i));
        if (s && s->Id == id) taken = true;
      }
      if (!taken) break;
    }
    c->Id = id;
    face_.AddSearchConnection(c);
    if (OnConnection) OnConnection(c.get());
  }
  if (OnNewConnection) OnNewConnection(id);
  return c;
}

bool TIndxSearchSide::New_Search_Open_Files(TIndx_Search* Connection) {
  if (!Connection) return false;
  platform::RecursiveLockGuard g(Connection->Lock);
  Connection->CloseFiles();
  if (!face_.Indx_Connected()) return false;
  auto fail = [&](const TIoError& Failure) {
    Connection->CloseFiles();
    ConfLog(GetConf(), Failure.After("Exception TIndx.New_Search_Open_Files"), 0);
    return false;
  };
  const TIndxReadFiles files = face_.ReadFiles();
  TFileEnv& env = *files.Env;
  if (IndexFileExists(files.Docs)) {
    Connection->DocsStream = std::make_unique<TBigFileStream>(files.Docs, kFileModeReadShared, env);
    if (!Connection->DocsStream->IsOpen()) return fail(Connection->DocsStream->Failure());
  }
  if (IndexFileExists(files.Bins)) {
    Connection->BinsStream = std::make_unique<TBigFileStream>(files.Bins, kFileModeReadShared, env);
    if (!Connection->BinsStream->IsOpen()) return fail(Connection->BinsStream->Failure());
  }
  Connection->DictStream = std::make_unique<TINDXSTREAM>(files.Dict, 1, files.Postings, env);
  if (!Connection->DictStream->IsOpen()) return fail(Connection->DictStream->Failure);
  if (files.JoinPending) {
    Connection->JoinDictStream =
        std::make_unique<TINDXSTREAM>(files.JoinDict, 1, files.JoinPostings, env);
    if (!Connection->JoinDictStream->IsOpen()) return fail(Connection->JoinDictStream->Failure);
  }
  Connection->FilesOpen = true;
  return true;
}

void TIndxSearchSide::New_search_InitSearchBins(TIndx_Search* Connection, bool Allocate) {
  if (!Connection) return;
  platform::RecursiveLockGuard g(Connection->Lock);
  TSearch_Bins& b = Connection->Bins;
  try {
    if (Allocate) {
      b.Buf1.assign(8, 0);
      b.Buf2.assign(3328, 0);
      b.Buf3.assign(3328, 0);
      b.Str.assign(450, '\0');
      b.Size1 = 8;
      b.Size2 = 3328;
      b.Size3 = 3328;
      b.StrSize = 450;
      b.Allocated = true;
    } else if (b.Allocated) {
      b = TSearch_Bins();
    }
  } catch (const std::exception&) {
    ConfLog(GetConf(), "Exception TINDX.New_search_InitSearchBins", 0);
    b = TSearch_Bins();
  }
}

void TIndxSearchSide::ResetSearchConnection(TIndx_Search* Connection) {
  if (!Connection) return;
  platform::RecursiveLockGuard g(Connection->Lock);
  Connection->SelectedIndex = -1;
  const std::string main_id = face_.GetMainConnectionId();
  if (!main_id.empty() && Connection->Id == main_id) New_search_InitSearchBins(Connection, false);
  FreeTermDocs(Connection);
  Connection->Terms.clear();
  Connection->NotBase.Clear();
  Connection->NotBaseComputed = false;
  // The result's arrays stay for the next search.
  Connection->Result.Empty();
  Connection->SortState = 0;
}

bool TIndxSearchSide::CloseSearchConnection(const std::string& Id,
                                            std::shared_ptr<TIndx_Search> Connection,
                                            const TOnConnection& OnConnection) {
  if (!Id.empty()) {
    Connection = New_Search_Get_Connection_By_Id(Id);
    if (!Connection) {
      if (OnConnection) OnConnection(nullptr);
      return false;
    }
  }
  if (!Connection) return false;
  // Refuse new uses, then let the threads that serve it finish: it stays in
  // the list meanwhile, so writers still exclude those threads.
  {
    TIndxFaceMainLock lock(face_);
    Connection->Closed.store(true, std::memory_order_release);
  }
  Connection->WaitForOtherUsers();
  TIndxFaceMainLock lock(face_);
  platform::RecursiveLockGuard g(Connection->Lock);
  if (OnConnection) OnConnection(nullptr);
  ResetSearchConnection(Connection.get());
  Connection->CloseFiles();
  Connection->Result.Clear();
  face_.RemoveSearchConnection(Connection.get());
  return true;
}

void TIndxSearchSide::CloseSearchConnections(const std::string& ExceptId) {
  std::vector<std::shared_ptr<TIndx_Search>> closing;
  {
    TIndxFaceMainLock lock(face_);
    const size_t n = face_.SearchConnectionCount();
    for (size_t i = 0; i < n; ++i) {
      auto s = std::dynamic_pointer_cast<TIndx_Search>(face_.SearchConnectionAt(i));
      if (s && (ExceptId.empty() || s->Id != ExceptId)) closing.push_back(s);
    }
  }
  for (auto& s : closing) CloseSearchConnection(std::string(), s, nullptr);
}
