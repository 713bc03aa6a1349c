// ChmPageWalker: the state behind chmplain's four exports. It opens one CHM
// file at a time, walks the directory's listing chunks from the first one
// along each chunk's "next" link, hands out the entries whose extension is
// wanted one at a time, and writes the current entry's bytes to a file.
//
// chmlib opens the file and retrieves entry contents (LZX included); the
// walker reads the file headers and listing chunks itself (chm_format.h).
// The walk is bounded whatever the file says: at most the directory's chunk
// count, no chunk twice, every length and offset checked against the chunk.
//
// One caller thread at a time; the exports keep one process-wide instance.
// Returned path pointers stay valid until the next Start, GoNext or Finish.
#pragma once

#include <chm_lib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converters/chmplain/chm_format.h"

namespace chmplain {

class ChmPageWalker {
 public:
  ChmPageWalker();
  ~ChmPageWalker();
  ChmPageWalker(const ChmPageWalker&) = delete;
  ChmPageWalker& operator=(const ChmPageWalker&) = delete;

  // Finishes a CHM still open, opens chm_path and returns the first wanted
  // entry's path: one whose extension (from the path's last ".") occurs in
  // ext_list. An empty text when the file cannot be opened or holds no
  // wanted entry (the file is then closed again). *size gets the low 32 bits
  // of the entry's length, 0 with an empty text. temp_dir is kept, not used.
  const char* Start(const char* temp_dir, const char* ext_list, const char* chm_path,
                    int32_t* size);

  // The next wanted entry's path, or an empty text at the end of the walk
  // (or after a corrupt chunk), which also finishes the file.
  const char* GoNext(int32_t* size);

  // Writes the current entry's bytes to out_path (created or truncated,
  // mode 0600). 1 when written, also when the content ended early; 0 when
  // there is no current entry, out_path cannot be created or a write fails.
  int32_t Read(const char* out_path);

  // Closes the open CHM, if any. Always 1.
  int32_t Finish();

 private:
  enum class ScanResult { kMatch, kUsedUp, kParseError };

  bool OpenFile(const char* chm_path);
  bool ReadListingChunk(int32_t number, PmglHeader& header);
  int32_t FirstListingChunk();
  ScanResult ScanLoadedChunk(int32_t* size);
  bool LoadNextChunk();
  void ClearResult(int32_t* size);

  struct ChmCloser {
    void operator()(chmFile* file) const { chm_close(file); }
  };

  std::unique_ptr<chmFile, ChmCloser> chm_;
  int fd_ = -1;  // the same file, for reading the chunks
  uint64_t file_size_ = 0;
  std::string temp_dir_;
  std::string ext_list_;
  ChmDirectory directory_;
  std::vector<uint8_t> chunk_;  // the loaded listing chunk; empty when closed
  size_t entry_pos_ = 0;        // next unparsed entry in chunk_
  size_t entry_end_ = 0;        // end of the entries in chunk_
  int32_t next_chunk_ = -1;     // the chunk to load when chunk_ is used up
  uint32_t chunks_walked_ = 0;
  std::vector<bool> visited_;  // per chunk that lies inside the file
  bool has_entry_ = false;
  chmUnitInfo entry_{};  // the current entry, as chmlib retrieves it
  char path_buffer_[kMaxEntryPath + 1] = {};
};

}  // namespace chmplain
