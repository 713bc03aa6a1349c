// TINDXSTREAM: one dictionary pair of the index: a record file of 20-byte
// TIndxWordRec records sorted by WordId and its postings file (layouts in
// engine/index_files_format.h). The engine keeps its own pairs (the main pair
// "_w"/"_c" and the join pair "_w_j"/"_c_j", Shared 0: read and write); each
// search connection opens its own handles on them (Shared 1: read only).
// A missing file is created empty. Used by one thread at a time (the index
// store's locks decide which); SwapIn and Empty run under the full lock with
// every connection's handles closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/big_file_stream.h"
#include "engine/index_files_format.h"

class TINDXSTREAM {
 public:
  TINDXSTREAM(std::string RecFileName, int32_t Shared, std::string PostFileName);
  ~TINDXSTREAM() = default;
  TINDXSTREAM(const TINDXSTREAM&) = delete;
  TINDXSTREAM& operator=(const TINDXSTREAM&) = delete;

  // Opens both files (creating a missing one empty); false when either fails.
  bool Open();
  void Close();
  bool IsOpen() const { return RecStream && RecStream->IsOpen() && PostStream && PostStream->IsOpen(); }

  // Record Index is 1-based. ReadId returns the bytes read (4 on success).
  int32_t ReadId(uint32_t Index, int32_t& Id);
  bool ReadRecord(uint32_t Index, TIndxWordRec& Rec);
  uint32_t RecordCount();

  // Binary search for Key over FileBytes / RecordSize records (see the
  // algorithm in the implementation). An empty pair finds nothing.
  bool BinarySearch(uint32_t FileBytes, uint32_t RecordSize, int32_t Key, int& OutOfRange,
                    int32_t& Index, bool CheckBounds, int32_t UpperHint, int32_t Lower);
  // Linear search of Key in Block[0, Count) (records in memory); Index is
  // 1-based: the record found, or the last one with a smaller id (0: none).
  static bool FindInBlock(const TIndxWordRec* Block, int32_t Count, int32_t Key, int32_t& Index,
                          int32_t UpperHint, int32_t Start);

  // Replaces the pair by two complete new files (renamed over the old ones,
  // the record file first), then opens them again.
  bool SwapIn(const std::string& NewRecFile, const std::string& NewPostFile);
  // Empties both files and opens them again.
  bool Empty();

  // Reads the postings block of Rec into Out (resized to Rec.Length); false
  // when the block lies outside the postings file or cannot be read.
  bool ReadPostings(const TIndxWordRec& Rec, std::vector<uint8_t>& Out);

  std::string RecFileName;
  std::string PostFileName;
  std::unique_ptr<TBigFileStream> RecStream;
  std::unique_ptr<TBigFileStream> PostStream;
  int32_t Shared = 0;
};
