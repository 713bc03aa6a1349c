// Objects held in memory that the backends hand out: MapiRowTable, a table
// over rows (each row holds every property the backend knows of its object;
// SetColumns chooses what QueryRows hands out, Restrict filters on an equal
// property), MapiStringStream, a property stream over bytes, and
// AnswerProps, GetProps over a row of known values.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/mapi/mapi_objects.h"

namespace platform::mapi {

class MapiRowTable : public MapiTable {
 public:
  explicit MapiRowTable(RowSet Rows) : All_(std::move(Rows)) { Reset(); }

  HResult SetColumns(const TagList& Columns) override;
  HResult Restrict(const PropValue& Value) override;
  HResult QueryRows(int32_t MaxRows, RowSet& Rows) override;

 private:
  void Reset();

  RowSet All_;
  std::vector<size_t> Visible_;  // indexes into All_
  size_t Cursor_ = 0;
  TagList Columns_;
  bool HasColumns_ = false;
};

class MapiStringStream : public MapiStream {
 public:
  explicit MapiStringStream(std::string Bytes) : Bytes_(std::move(Bytes)) {}
  HResult Read(void* Buffer, uint32_t Count, uint32_t& Done) override;
  HResult Seek(int64_t Offset, int Origin, uint64_t& NewPosition) override;
  HResult Stat(uint64_t& Size) override {
    Size = Bytes_.size();
    return kOk;
  }

 private:
  std::string Bytes_;
  uint64_t Position_ = 0;
};

// Values := the value of each tag in Known (exact tag), missing values for
// the others; kWarnErrorsReturned when some are missing.
HResult AnswerProps(const PropRow& Known, const TagList& Tags, PropRow& Values);

}  // namespace platform::mapi
