// The tests' door into the store, below the engine's life cycle (the engine
// door is index_door.h): IndxFixture, an index "1" in a temporary folder
// opened through the store's Open as a run opens it, with inserting, saving
// and word lookups; generated documents, a driving thread that stops on
// request, and readers of a stored document's text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/file_env.h"
#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/replace_file.h"
#include "engine/common/zlib_buffers.h"
#include "engine/indx/indx.h"
#include "engine/store/index_format.h"
#include "platform/little_endian.h"
#include "test_support/temp_dir.h"

// A driving thread whose IdleWait counts calls and asks itself to stop after
// StopAfter calls (0: never).
class TTestThread : public TIndxBaseThread {
 public:
  explicit TTestThread(long stop_after = 0) : stop_after_(stop_after) {
    SetIdleWaitWanted(stop_after > 0);
  }
  long calls = 0;

 protected:
  double IdleWaitSlow() override {
    if (++calls >= stop_after_ && stop_after_ > 0) Terminate();
    return 0.0;
  }

 private:
  long stop_after_;
};

// The tests' way to the store's inner steps (what Open does by itself) and
// to the setters and hooks only tests use: each member does what the store's
// member of that name does.
class TIndxStoreTestPeer {
 public:
  explicit TIndxStoreTestPeer(TIndxStore& Store) : s_(Store) {}

  bool New_Indx_Connect(const std::string& Name, int Mode, bool Lock) {
    return s_.New_Indx_Connect(Name, Mode, Lock);
  }
  void BuildFileNames(const std::string& Name) { s_.BuildFileNames(Name); }
  bool CreateIndxHeaderInfo(const std::string& Name, std::string_view Signature, bool Interrupted,
                            TIoError* Error = nullptr) {
    return s_.CreateIndxHeaderInfo(Name, Signature, Interrupted, Error);
  }
  bool WriteIndxHeaderInfo(const std::string& Name, int64_t Total, bool Interrupted, int Mode,
                           double DateTime) {
    return s_.WriteIndxHeaderInfo(Name, Total, Interrupted, Mode, DateTime);
  }
  bool New_Indx_Open_Files(bool TakeLock) { return s_.New_Indx_Open_Files(TakeLock); }
  void DropIndexFiles() { s_.DropIndexFiles(); }
  void CloseSearchConnFiles(bool LockMain) { s_.CloseSearchConnFiles(LockMain); }
  void OpenSearchConnFiles(bool LockMain) { s_.OpenSearchConnFiles(LockMain); }
  void ReadLastDocIdAndBinSize() { s_.ReadLastDocIdAndBinSize(); }
  bool ReadUsersFile(const std::string& Name, std::vector<TIndxUserRec>& List) {
    return s_.ReadUsersFile(Name, List);
  }
  void ReloadUsers() { s_.ReloadUsers(); }
  bool Indx_Alloc_Mem(bool Docs, bool Words, bool Bins, bool CheckWords) {
    return s_.Indx_Alloc_Mem(Docs, Words, Bins, CheckWords);
  }

  // A total, a bins size, a work mode or connections set by hand.
  void SetTotalChars(int64_t Total) { s_.SetTotalChars(Total); }
  void SetBinsSize(uint32_t Size) { s_.SetBinsSize(Size); }
  void SetWorkMode(int Mode) { s_.SetWorkMode(Mode); }
  void ClearSearchConnections() { s_.ClearSearchConnections(); }
  // Called with the step a save has reached; a test stops the process
  // there. Unset: nothing.
  std::function<void(std::string_view Step)>& SaveStepHook() { return s_.SaveStepHook; }
  // The names of the document table's files, and the open dictionary pairs
  // ("_w"/"_c" and the join pair; null when closed).
  const std::string& GetDocTableFileName() const { return s_.GetDocTableFileName(); }
  const std::string& GetDeletedDocsFileName() const { return s_.GetDeletedDocsFileName(); }
  TINDXSTREAM* GetDictStream() const { return s_.GetDictStream(); }
  TINDXSTREAM* GetJoinDictStream() const { return s_.GetJoinDictStream(); }

 private:
  TIndxStore& s_;
};

// The peer of the store of an engine object (TINDX, or the whole engine).
inline TIndxStoreTestPeer StorePeer(TINDX& Indx) {
  return TIndxStoreTestPeer(Indx.Store());
}

// Sets one of the counters that decide when a join is due.
template <typename T>
void SetJoinCounter(TINDX& Indx, T TINDX::TJoinCounters::*Field, T Value) {
  TINDX::TJoinCounters c = Indx.Store().GetJoinCounters();
  c.*Field = Value;
  Indx.Store().SetJoinCounters(c);
}

inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Words of generated document n: a few shared words and words of its own.
inline std::string GeneratedText(int n, int words = 40) {
  static const char* common[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  std::string t;
  std::mt19937 rng(static_cast<unsigned>(n));
  for (int i = 0; i < words; ++i) {
    if (i % 4 == 0) {
      t += common[rng() % 6];
    } else {
      t += "w" + std::to_string(rng() % 5000) + "x";
    }
    t += (i % 13 == 12) ? "\n" : " ";
  }
  t += "uniq" + std::to_string(n) + "q";
  return t;
}

// A new index "1" in Folder: its header alone, as the program writes it
// when there is none; false when it cannot be written.
inline bool CreateIndexHeader(const std::string& Folder, bool Interrupted = false) {
  TIndxConfBase conf;
  conf.IndexDir = Folder;
  TINDX indx(&conf);
  return StorePeer(indx).CreateIndxHeaderInfo("1", "MAIN_INDEX", Interrupted);
}

class IndxFixture {
 public:
  explicit IndxFixture(bool live_possible = true, int mode = 3) {
    conf.IndexDir = dir.str();
    Open(live_possible, mode, true);
  }

  void Open(bool live_possible, int mode, bool create) {
    indx = std::make_unique<TINDX>(&conf);
    indx->Store().SetLivePossible(live_possible);
    TINDX::TOpenOptions options;
    options.CreateHeader = create;
    options.Files = files;
    ASSERT_TRUE(indx->Open("1", mode, options));
  }
  // Closes and opens the index again (a new engine object).
  void Reopen(bool live_possible = true, int mode = 3) {
    indx->Store().New_Indx_Close_Files(true);
    Open(live_possible, mode, false);
  }

  TSpiderFile Doc(int n, std::string text) {
    TSpiderFile d;
    d.Category = icDocuments;
    d.Format = ifPlainText;
    d.Path = "/home/u/docs/file" + std::to_string(n) + ".txt";
    d.Size = static_cast<int64_t>(text.size());
    d.Date = 45000 + n;
    d.Text = std::move(text);
    d.BodyRead = true;
    return d;
  }
  bool Insert(int n, const std::string& text, TIndxBaseThread* thread = nullptr) {
    TSpiderFile d = Doc(n, text);
    return indx->PROC_INSERT_DOC(thread, d, -1);
  }
  // Saves memory into the index files and the document table, then empties
  // memory under the full lock (searches may run meanwhile); false when a
  // step failed.
  bool Save() {
    bool ok = indx->TO_FILE_FROM_MEM(nullptr, false, false);
    bool dropped;
    ok = indx->Store().SearchDocsToFile(true, dropped) && ok;
    TIndxLockGuard lock(indx->Store(), TIndxLockKind::Full);
    return StorePeer(*indx).Indx_Alloc_Mem(true, true, true, true) && ok;
  }

  int32_t WordId(const std::string& w) {
    int kind, count;
    bool stop;
    std::string normal;
    return indx->Store().GetIspell().GetWordId(w, 0, kind, count, stop, normal);
  }
  std::vector<int32_t> Lookup(const std::string& w) {
    std::vector<int32_t> ids;
    indx->Store().ReadWordDocIds(WordId(w), ids);
    return ids;
  }

  // The stored text of a document, from "_b" or from memory; "" on failure.
  std::string StoredText(int32_t id) {
    TIndxDocRec rec;
    if (!indx->Store().ReadDocRecord(id, rec)) return "<no record>";
    if (rec.CoordBytes == 0) return std::string(rec.TextLength, ' ');
    std::string b = ReadWholeFile(dir.str() + "1_b");
    std::string mem(reinterpret_cast<const char*>(indx->Store().GetMemory().BinsData()),
                    indx->Store().GetMemory().BinsUsed());
    std::string all = b + mem;
    if (rec.BinOffset + rec.CoordBytes + rec.FragmentBytes > all.size()) return "<no text>";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(all.data()) + rec.BinOffset;
    uint32_t nfrag = rec.CoordBytes / 4;
    std::string text;
    for (uint32_t i = 0; i < nfrag; ++i) {
      uint32_t from = platform::le::Get32(p + 4 * i);
      uint32_t to = i + 1 < nfrag ? platform::le::Get32(p + 4 * (i + 1)) : rec.FragmentBytes;
      std::vector<uint8_t> out;
      size_t len;
      if (ZDecompressInto(p + rec.CoordBytes + from, to - from, 0, out, len, 0) < 0)
        return "<corrupt>";
      text.append(reinterpret_cast<const char*>(out.data()), len);
    }
    return text.substr(0, rec.TextLength);
  }

  TempDir dir;
  TIndxConfBase conf;
  // The file system the next Open or Reopen gives the store; null: the
  // platform's. It must outlive the store.
  TFileEnv* files = nullptr;
  std::unique_ptr<TINDX> indx;
};
