/*
 * Serves tables, property streams and property rows from memory. A table never changes its rows:
 * filtering rebuilds a list of row indexes, and fetching walks that list with a cursor. The stream
 * keeps a byte position that Read advances and Seek sets.
 */
#include "platform/mapi/mapi_row_table.h"

#include <algorithm>

namespace platform::mapi {

void MapiRowTable::Reset() {
  Visible_.clear();
  for (size_t i = 0; i < All_.size(); ++i) Visible_.push_back(i);
  Cursor_ = 0;
}

HResult MapiRowTable::SetColumns(const TagList& Columns) {
  Columns_ = Columns;
  HasColumns_ = true;
  return kOk;
}

HResult MapiRowTable::Restrict(const PropValue& Value) {
  // Starting again from all rows makes a new restriction replace the one before it, not narrow it.
  Reset();
  std::vector<size_t> kept;
  for (size_t i : Visible_) {
    const PropValue* v = FindProp(All_[i], Value.Tag);
    // A value uses either Int or Bytes and leaves the other at its default, so comparing both
    // works for every type.
    if (v && v->Int == Value.Int && v->Bytes == Value.Bytes) kept.push_back(i);
  }
  Visible_ = std::move(kept);
  return kOk;
}

HResult MapiRowTable::QueryRows(int32_t MaxRows, RowSet& Rows) {
  Rows.clear();
  if (MaxRows <= 0) return kOk;
  // This cannot wrap: the cursor returns to 0 whenever the index list is rebuilt and otherwise
  // moves by at most the rows left.
  const size_t left = Visible_.size() - Cursor_;
  const size_t count = std::min(left, static_cast<size_t>(MaxRows));
  Rows.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const PropRow& row = All_[Visible_[Cursor_ + k]];
    if (!HasColumns_) {
      Rows.push_back(row);
      continue;
    }
    PropRow out;
    out.reserve(Columns_.size());
    for (uint32_t tag : Columns_) {
      const PropValue* v = FindProp(row, tag);
      out.push_back(v ? *v : PropValue::Missing(tag));
    }
    Rows.push_back(std::move(out));
  }
  Cursor_ += count;
  return kOk;
}

HResult MapiStringStream::Read(void* Buffer, uint32_t Count, uint32_t& Done) {
  Done = 0;
  // Seek accepts positions beyond the end, so this test also guards the subtraction below.
  if (Position_ >= Bytes_.size()) return kOk;
  const uint64_t n = std::min<uint64_t>(Count, Bytes_.size() - Position_);
  std::copy_n(Bytes_.data() + Position_, n, static_cast<char*>(Buffer));
  Position_ += n;
  Done = static_cast<uint32_t>(n);
  return kOk;
}

HResult MapiStringStream::Seek(int64_t Offset, int Origin, uint64_t& NewPosition) {
  int64_t base = 0;
  if (Origin == 1)
    base = static_cast<int64_t>(Position_);
  else if (Origin == 2)
    base = static_cast<int64_t>(Bytes_.size());
  else if (Origin != 0)
    return kErrInvalidParameter;
  if (base + Offset < 0) return kErrInvalidParameter;
  Position_ = static_cast<uint64_t>(base + Offset);
  NewPosition = Position_;
  return kOk;
}

HResult AnswerProps(const PropRow& Known, const TagList& Tags, PropRow& Values) {
  Values.clear();
  bool missing = false;
  for (uint32_t tag : Tags) {
    const PropValue* v = FindProp(Known, tag);
    if (v) {
      Values.push_back(*v);
    } else {
      Values.push_back(PropValue::Missing(tag));
      missing = true;
    }
  }
  return missing ? kWarnErrorsReturned : kOk;
}

}  // namespace platform::mapi
