// TINDXSTREAM: one dictionary pair of the index: a record file of 20-byte
// TIndxWordRec records sorted by WordId and its postings file (layouts in
// engine/store/index_files_format.h). The engine keeps its own pairs (the main pair
// "_w"/"_c" and the join pair "_w_j"/"_c_j", Shared 0: read and write); each
// search connection opens its own handles on them (Shared 1: read only).
// A missing file is created empty. Used by one thread at a time (the index
// store's locks decide which); SwapIn and Empty run under the full lock with
// every connection's handles closed.
//
// Word lookups probe the record file many times; to keep them cheap the
// stream remembers, while its files are open, the ids it read at the upper
// steps of a whole-file binary search (a sparse, implicit tree of ids: at
// most one id per 32 records), and reads the last steps' records (at most
// kProbeBlockRecords of them) in one read. The remembered ids belong to the
// record count they were read for: a search over another count starts them
// afresh, and Open, Close, SwapIn and Empty drop them. A record file is only
// ever replaced whole (renamed over, handles closed) or filled from empty, so
// an id once read at a position stays right for that count. The records of
// that last block also answer the ReadRecord that follows the search (of the
// record it found), and the postings file's size is asked again only when a
// block seems to lie past the size last seen. Every read that fails fails
// the call exactly as a direct read would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/big_file_stream.h"
#include "engine/store/index_files_format.h"

class TINDXSTREAM {
 public:
  // Both files are opened, read, written, renamed and removed through Env,
  // which must outlive the pair.
  TINDXSTREAM(std::string RecFileName, int32_t Shared, std::string PostFileName,
              TFileEnv& Env = TFileEnv::Platform());
  ~TINDXSTREAM() = default;
  TINDXSTREAM(const TINDXSTREAM&) = delete;
  TINDXSTREAM& operator=(const TINDXSTREAM&) = delete;

  // Opens both files (creating a missing one empty); false when either fails.
  bool Open();
  void Close();
  bool IsOpen() const {
    return RecStream && RecStream->IsOpen() && PostStream && PostStream->IsOpen();
  }

  // Record Index is 1-based. ReadId returns the bytes read (4 on success).
  int32_t ReadId(uint32_t Index, int32_t& Id);
  // The first call after a BinarySearch may be served from the records that
  // search read last; any call forgets them.
  bool ReadRecord(uint32_t Index, TIndxWordRec& Rec);
  uint32_t RecordCount();

  // Binary search for Key over FileBytes / RecordSize records (see the
  // algorithm in the implementation). An empty pair finds nothing.
  bool BinarySearch(uint32_t FileBytes, uint32_t RecordSize, int32_t Key, int& OutOfRange,
                    int32_t& Index, bool CheckBounds, int32_t UpperHint, int32_t Lower);
  // After a BinarySearch over the whole file that did not find its key
  // (with its OutOfRange and Index): true when the ids of the records
  // around the place the key would have (two on each side, within the file)
  // ascend strictly. A record whose id was changed lies out of order there,
  // so the search that missed it can tell a damaged file from an absent word.
  bool AscendsAround(int OutOfRange, int32_t Index);
  // Linear search of Key in Block[0, Count) (records in memory); Index is
  // 1-based: the record found, or the last one with a smaller id (0: none).
  static bool FindInBlock(const TIndxWordRec* Block, int32_t Count, int32_t Key, int32_t& Index,
                          int32_t UpperHint, int32_t Start);

  // Replaces the pair by two complete new files (renamed over the old ones,
  // the record file first), then opens them again.
  // KeepOldPostingsAs, when not empty, names where the postings file being
  // replaced stays (a second name given before the rename; nothing is kept
  // when the system refuses it).
  bool SwapIn(const std::string& NewRecFile, const std::string& NewPostFile,
              const std::string& KeepOldPostingsAs = {});
  // Empties both files and opens them again.
  bool Empty();

  // Reads the postings block of Rec into Out (resized to Rec.Length); false
  // when the block lies outside the postings file or cannot be read.
  bool ReadPostings(const TIndxWordRec& Rec, std::vector<uint8_t>& Out);
  // Reads Bytes bytes of Rec's postings block from byte From of the block
  // into Out; false when that part lies outside the block or the read
  // comes up short. The caller checks the block with PostingsInFile first.
  bool ReadPostingsPart(const TIndxWordRec& Rec, uint32_t From, uint32_t Bytes, uint8_t* Out);
  // True when Rec's postings block lies inside the postings file.
  bool PostingsInFile(const TIndxWordRec& Rec);

  std::string RecFileName;
  std::string PostFileName;
  std::unique_ptr<TBigFileStream> RecStream;
  std::unique_ptr<TBigFileStream> PostStream;
  int32_t Shared = 0;
  TFileEnv* Env;
  // The first failure of the last SwapIn or Empty, or of an Open since (the
  // file and errno).
  TIoError Failure;

  // Records the last steps of a search read at once.
  static constexpr int64_t kProbeBlockRecords = 64;

 private:
  // Ids of the upper nodes of the binary search over records 1 .. Records
  // (node 1 the whole range, nodes 2i and 2i + 1 its lower and upper half),
  // each filled when the search first reads it. Only nodes whose range holds
  // more than kProbeBlockRecords records are kept.
  struct TIdTree {
    uint32_t Records = 0;  // 0: nothing held
    size_t Nodes = 0;
    std::unique_ptr<int32_t[]> Ids;
    std::vector<uint64_t> Known;  // one bit per node
    // The ids of the first and the last record (the bounds check).
    int32_t First = 0, Last = 0;
    bool HasFirst = false, HasLast = false;
    bool Has(size_t Node) const { return Node < Nodes && ((Known[Node >> 6] >> (Node & 63)) & 1u); }
    void Put(size_t Node, int32_t Id) {
      if (Node >= Nodes) return;
      Ids[Node] = Id;
      Known[Node >> 6] |= uint64_t{1} << (Node & 63);
    }
  };
  // The tree for Records records (started afresh when it was for another
  // count); nullptr when it cannot be allocated.
  TIdTree* IdTreeFor(uint32_t Records);
  // Drops everything remembered of the open files.
  void Forget();

  TIdTree IdTree;
  // Whole records BlockFirst .. BlockLast, read by the last search's final
  // steps (none when BlockLast < BlockFirst).
  std::array<uint8_t, kProbeBlockRecords * kWordRecSize> Block{};
  int64_t BlockFirst = 1, BlockLast = 0;
  // The postings file's size when last asked; -1: not known.
  int64_t PostBytes = -1;
};
