#include "engine/store/indx_stream.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/common/replace_file.h"
#include "platform/little_endian.h"

namespace {

// A file that cannot be opened or created is noted in Failure.
std::unique_ptr<TBigFileStream> OpenPairFile(TFileEnv& Env, const std::string& Name, int32_t Shared,
                                             TIoError& Failure) {
  if (!IndexFileExists(Name)) {
    TBigFileStream create(Name, kFileModeCreate, Env);
    Failure.Note(create.Failure());
    if (!create.IsOpen()) return nullptr;
    Shared = 0;
  }
  auto s = std::make_unique<TBigFileStream>(
      Name, Shared ? kFileModeReadShared : kFileModeReadWriteShareRead, Env);
  Failure.Note(s->Failure());
  if (!s->IsOpen()) return nullptr;
  return s;
}

}  // namespace

TINDXSTREAM::TINDXSTREAM(std::string RecFileName_, int32_t Shared_, std::string PostFileName_,
                         TFileEnv& Env_)
    : RecFileName(std::move(RecFileName_)),
      PostFileName(std::move(PostFileName_)),
      Shared(Shared_),
      Env(&Env_) {
  Open();
}

void TINDXSTREAM::Forget() {
  IdTree = TIdTree{};
  BlockFirst = 1;
  BlockLast = 0;
  PostBytes = -1;
}

bool TINDXSTREAM::Open() {
  Forget();
  RecStream = OpenPairFile(*Env, RecFileName, Shared, Failure);
  PostStream = OpenPairFile(*Env, PostFileName, Shared, Failure);
  return IsOpen();
}

void TINDXSTREAM::Close() {
  Forget();
  RecStream.reset();
  PostStream.reset();
}

uint32_t TINDXSTREAM::RecordCount() {
  if (!RecStream || !RecStream->IsOpen()) return 0;
  int64_t size = RecStream->Size64();
  return size > 0 ? static_cast<uint32_t>(size / kWordRecSize) : 0;
}

int32_t TINDXSTREAM::ReadId(uint32_t Index, int32_t& Id) {
  if (!RecStream || Index < 1) return 0;
  uint8_t b[4];
  int64_t n = RecStream->ReadAt(b, 4, static_cast<int64_t>(Index - 1) * kWordRecSize);
  if (n != 4) return n < 0 ? 0 : static_cast<int32_t>(n);
  Id = platform::le::GetI32(b);
  return 4;
}

bool TINDXSTREAM::ReadRecord(uint32_t Index, TIndxWordRec& Rec) {
  Rec.PosCount = 0;
  Rec.DocCount = 0;
  if (Index >= BlockFirst && Index <= BlockLast) {
    Rec = TIndxWordRec::Decode(Block.data() + (Index - BlockFirst) * kWordRecSize);
    BlockLast = 0;
    return true;
  }
  BlockLast = 0;
  if (!RecStream || Index < 1) return false;
  uint8_t b[kWordRecSize];
  int64_t n = RecStream->ReadAt(b, kWordRecSize, static_cast<int64_t>(Index - 1) * kWordRecSize);
  if (n != kWordRecSize) return false;
  Rec = TIndxWordRec::Decode(b);
  return true;
}

TINDXSTREAM::TIdTree* TINDXSTREAM::IdTreeFor(uint32_t Records) {
  if (IdTree.Records == Records && IdTree.Ids) return &IdTree;
  IdTree = TIdTree{};
  // The deepest level whose ranges can exceed the block: a range of s
  // records splits into halves of at most s / 2, and the ranges of one level
  // differ by one record at most.
  size_t levels = 0;
  for (uint64_t s = Records; s > static_cast<uint64_t>(kProbeBlockRecords); s /= 2) ++levels;
  if (levels == 0) return nullptr;
  const size_t nodes = size_t{1} << levels;
  try {
    IdTree.Ids = std::make_unique_for_overwrite<int32_t[]>(nodes);
    IdTree.Known.assign((nodes + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    IdTree = TIdTree{};
    return nullptr;
  }
  IdTree.Nodes = nodes;
  IdTree.Records = Records;
  return &IdTree;
}

bool TINDXSTREAM::BinarySearch(uint32_t FileBytes, uint32_t RecordSize, int32_t Key,
                               int& OutOfRange, int32_t& Index, bool CheckBounds, int32_t UpperHint,
                               int32_t Lower) {
  OutOfRange = 0;
  Index = 0;
  if (RecordSize == 0) return false;
  int64_t n = FileBytes / RecordSize;
  if (n <= 0) return false;
  int64_t lo = (Lower < 2 || Lower >= n) ? 1 : Lower;
  int64_t hi = (lo < UpperHint && UpperHint < n) ? UpperHint : n;

  // The remembered ids serve the searches over the whole file, whose probes
  // always fall on the same positions.
  TIdTree* tree = (lo == 1 && hi == n) ? IdTreeFor(static_cast<uint32_t>(n)) : nullptr;
  size_t node = 1;

  // Once the range fits the block, its records are read at once; should that
  // read come up short, the probes go to the file one by one as before.
  BlockFirst = 1;
  BlockLast = 0;
  bool block_tried = false;
  auto load_block = [&] {
    block_tried = true;
    const size_t bytes = static_cast<size_t>(hi - lo + 1) * kWordRecSize;
    if (!RecStream || RecStream->ReadAt(Block.data(), bytes, (lo - 1) * kWordRecSize) !=
                          static_cast<int64_t>(bytes))
      return;
    BlockFirst = lo;
    BlockLast = hi;
  };
  auto id_at = [&](int64_t pos, int32_t& id) {
    if (pos >= BlockFirst && pos <= BlockLast) {
      id = platform::le::GetI32(Block.data() + (pos - BlockFirst) * kWordRecSize);
      return true;
    }
    return ReadId(static_cast<uint32_t>(pos), id) == 4;
  };
  if (hi - lo < kProbeBlockRecords) load_block();

  // The bounds of a whole-file search are remembered with the tree.
  auto bound_at = [&](bool first, int32_t& out) {
    const int64_t pos = first ? lo : hi;
    if (!tree) return id_at(pos, out);
    bool& known = first ? tree->HasFirst : tree->HasLast;
    int32_t& held = first ? tree->First : tree->Last;
    if (!known) {
      int32_t read = 0;
      if (!id_at(pos, read)) return false;
      held = read;
      known = true;
    }
    out = held;
    return true;
  };
  int32_t id = 0;
  if (CheckBounds) {
    if (!bound_at(true, id)) return false;
    if (Key < id) {
      OutOfRange = 1;
      return false;
    }
    if (!bound_at(false, id)) return false;
    if (id < Key) {
      OutOfRange = 2;
      return false;
    }
  }
  int64_t mid = lo;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (hi - lo >= kProbeBlockRecords) {
      if (tree && tree->Has(node)) {
        id = tree->Ids[node];
      } else {
        if (!id_at(mid, id)) return false;
        if (tree) tree->Put(node, id);
      }
    } else {
      if (!block_tried) load_block();
      if (!id_at(mid, id)) return false;
    }
    if (id < Key) {
      lo = mid + 1;
      node = 2 * node + 1;
    } else if (id == Key) {
      Index = static_cast<int32_t>(mid);
      return true;
    } else {
      hi = mid - 1;
      node = 2 * node;
    }
  }
  Index = static_cast<int32_t>(id < Key ? mid : mid - 1);
  return false;
}

bool TINDXSTREAM::AscendsAround(int OutOfRange, int32_t Index) {
  const int64_t n = RecordCount();
  if (n < 2) return true;
  // Index is the last record with a smaller id (0: none); out of range
  // below the first record or above the last.
  const int64_t at = OutOfRange == 1 ? 0 : OutOfRange == 2 ? n : Index;
  const int64_t from = std::max<int64_t>(1, at - 1);
  const int64_t to = std::min<int64_t>(n, at + 2);
  int32_t before = 0;
  for (int64_t i = from; i <= to; ++i) {
    int32_t id = 0;
    if (i >= BlockFirst && i <= BlockLast) {
      id = platform::le::GetI32(Block.data() +
                                (i - BlockFirst) * kWordRecSize);  // read by the search
    } else if (ReadId(static_cast<uint32_t>(i), id) != 4) {
      return false;
    }
    if (i > from && id <= before) return false;
    before = id;
  }
  return true;
}

bool TINDXSTREAM::FindInBlock(const TIndxWordRec* Block, int32_t Count, int32_t Key, int32_t& Index,
                              int32_t UpperHint, int32_t Start) {
  if (Start < 2 || Start >= Count) Start = 1;
  if (Start < UpperHint && UpperHint < Count) Count = UpperHint;
  Index = Start - 1;
  for (int32_t i = Start; i <= Count; ++i) {
    int32_t id = Block[i - 1].WordId;
    if (id == Key) {
      Index = i;
      return true;
    }
    if (id > Key) break;
    Index = i;
  }
  return false;
}

bool TINDXSTREAM::SwapIn(const std::string& NewRecFile, const std::string& NewPostFile,
                         const std::string& KeepOldPostingsAs) {
  Close();
  Failure.Clear();
  if (!KeepOldPostingsAs.empty() && Env->Remove(KeepOldPostingsAs, nullptr))
    LinkIndexFile(PostFileName, KeepOldPostingsAs);
  bool ok = Env->Rename(NewRecFile, RecFileName, &Failure);
  ok = Env->Rename(NewPostFile, PostFileName, &Failure) && ok;
  Env->SyncFolder(RecFileName, nullptr);
  return Open() && ok;
}

bool TINDXSTREAM::Empty() {
  Close();
  Failure.Clear();
  bool ok = true;
  for (const std::string& name : {RecFileName, PostFileName}) {
    TBigFileStream create(name, kFileModeCreate, *Env);
    Failure.Note(create.Failure());
    ok = ok && create.IsOpen();
  }
  return Open() && ok;
}

bool TINDXSTREAM::PostingsInFile(const TIndxWordRec& Rec) {
  if (!PostStream || !PostStream->IsOpen()) return false;
  // A file only grows while it is open, so a block within the size last
  // seen lies in the file (a short read still fails it); an empty block has
  // no read to fail and is checked against the size of now.
  const int64_t end = static_cast<int64_t>(Rec.Offset) + Rec.Length;
  if (Rec.Length == 0 || end > PostBytes) PostBytes = PostStream->Size64();
  return end <= PostBytes;
}

bool TINDXSTREAM::ReadPostings(const TIndxWordRec& Rec, std::vector<uint8_t>& Out) {
  Out.clear();
  // The size guards the allocation against a damaged record.
  if (!PostingsInFile(Rec)) return false;
  Out.resize(Rec.Length);
  if (Rec.Length == 0) return true;
  return PostStream->ReadAt(Out.data(), Rec.Length, Rec.Offset) == static_cast<int64_t>(Rec.Length);
}

bool TINDXSTREAM::ReadPostingsPart(const TIndxWordRec& Rec, uint32_t From, uint32_t Bytes,
                                   uint8_t* Out) {
  if (!PostStream || From > Rec.Length || Bytes > Rec.Length - From) return false;
  if (Bytes == 0) return true;
  return PostStream->ReadAt(Out, Bytes, static_cast<int64_t>(Rec.Offset) + From) ==
         static_cast<int64_t>(Bytes);
}
