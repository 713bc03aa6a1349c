// TXLSCellText: the crawler's workbook reader and its cell-text buffer. The
// reader's number, string, Boolean and sheet events append each cell's text
// and one blank to the buffer (numbers in the general form, Booleans as
// "True" or "False"), and every worksheet is read. The buffer's capacity is
// counted as the crawler has always counted it (100,000 bytes at first,
// grown by 100,000 bytes at a time, or to the needed size when more than
// 99,999 bytes are missing, and shrunk back to 100,000 after a workbook),
// while the bytes themselves grow geometrically. A workbook's text stops at
// the document text bound (kMaxDocumentTextBytes, cut at a character
// boundary): the cells after it are read but not kept, so a small file of
// many large cells neither fills the memory nor the index. Used on the
// indexing thread only.
#pragma once

#include <cstddef>
#include <string>

#include "readers/excel/xls_read.h"

class TIndxBaseThread;

class TXLSCellText {
 public:
  static constexpr size_t kBufferCapacity = 100000;

  TXLSCellText();
  TXLSCellText(const TXLSCellText&) = delete;
  TXLSCellText& operator=(const TXLSCellText&) = delete;

  // Text := the cell texts of the workbook FileName, every sheet; empty
  // when nothing can be read. False, logged by the caller, when the reader
  // failed (its reason in Error).
  bool ReadWorkbook(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                    std::string& Error);

  // The counted capacity of the buffer.
  size_t Capacity() const { return capacity_; }
  // The last workbook's text reached the bound and lost the cells after it.
  bool TextCut() const { return cut_; }

 private:
  void Append(const char* Data, size_t Length);

  TXLSRead reader_;
  std::string buffer_;
  size_t used_ = 0;
  size_t capacity_ = kBufferCapacity;
  bool cut_ = false;
  std::string number_;
};
