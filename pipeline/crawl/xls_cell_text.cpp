/*
 * Collects a workbook's cells into one text. The constructor ties the reader's events to Append,
 * and ReadWorkbook resets the counters, runs the reader and copies out the first used_ bytes. The
 * size of buffer_ is the real storage, while capacity_ is a separate count that decides nothing
 * about where bytes go.
 */
#include "pipeline/crawl/xls_cell_text.h"

#include "pipeline/crawl/text_file_reader.h"
#include "readers/excel/excel_number_text.h"

TXLSCellText::TXLSCellText() {
  buffer_.resize(kBufferCapacity);
  // The handlers capture this, so the object must stay at one address.
  reader_.OnNumberCell = [this](int32_t, int32_t, int32_t, double Value, bool) {
    number_.clear();
    AppendGeneralFloat(number_, Value);
    number_ += ' ';
    Append(number_.data(), number_.size());
  };
  reader_.OnStringCell = [this](int32_t, int32_t, int32_t, const std::string& Value, bool) {
    Append(Value.data(), Value.size());
    Append(" ", 1);
  };
  reader_.OnBooleanCell = [this](int32_t, int32_t, int32_t, bool Value, bool) {
    if (Value)
      Append("True ", 5);
    else
      Append("False ", 6);
  };
  reader_.OnSheet = [](const std::string&, int32_t, bool& ReadIt) { ReadIt = true; };
}

void TXLSCellText::Append(const char* Data, size_t Length) {
  // After a cut nothing more is added, not even a short cell that would fit or the blank after the
  // cut one.
  if (cut_) return;
  // used_ never passes the bound, so this subtraction cannot wrap.
  if (Length > kMaxDocumentTextBytes - used_) {
    // The part that fits, without the start of a character it cannot hold.
    size_t fit = kMaxDocumentTextBytes - used_;
    while (fit > 0 && (static_cast<unsigned char>(Data[fit]) & 0xC0) == 0x80) --fit;
    cut_ = true;
    Length = fit;
    if (Length == 0) return;
  }
  const size_t need = used_ + Length;
  if (need > capacity_) {
    const size_t missing = need - capacity_;
    // From 100,000, a need of 150,000 counts as 200,000, while a need of 250,000 is 150,000 short
    // and counts as exactly 250,000.
    capacity_ = missing > 99999 ? need : capacity_ + kBufferCapacity;
  }
  if (need > buffer_.size()) {
    size_t grown = buffer_.size() * 2;
    if (grown < need) grown = need;
    buffer_.resize(grown);
  }
  // Equal lengths on both sides overwrite in place, so the size of buffer_ stays as it is.
  buffer_.replace(used_, Length, Data, Length);
  used_ = need;
}

bool TXLSCellText::ReadWorkbook(TIndxBaseThread* Thread, const std::string& FileName,
                                std::string& Text, std::string& Error) {
  Text.clear();
  used_ = 0;
  cut_ = false;
  reader_.FileName = FileName;
  const bool ok = reader_.Read(Thread);
  Error = ok ? std::string() : reader_.LastError();
  // Done for a failed read too, so the cells gathered before the failure are still returned.
  if (used_ > 0) Text.assign(buffer_.data(), used_);
  if (capacity_ > kBufferCapacity || buffer_.size() > kBufferCapacity) {
    capacity_ = kBufferCapacity;
    // Swapping with a fresh string frees the large block; resize would keep it.
    std::string(kBufferCapacity, '\0').swap(buffer_);
  }
  used_ = 0;
  return ok;
}
