#include "engine/results/result_column_sort.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/common/indx_types.h"
#include "engine/common/m3_array.h"
#include "engine/common/path_helpers.h"
#include "engine/readback/doc_fields.h"
#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/result_sort.h"
#include "platform/utf8.h"

namespace {

constexpr const char* kKeyFailed = "Exception TIndx.New_Search_GetDocFastAndParseToField";
constexpr const char* kSortFailed = "Exception TIndx.GridSortColumn";

// A text key of one result row.
struct TTextKey {
  int32_t Row = 0;
  std::string Key;
};

// Reads a music duration "h:mm:ss" as days; false when Text has not that form.
bool DurationDays(std::string_view Text, double& Days) {
  int parts[3] = {0, 0, 0};
  const char* p = Text.data();
  const char* end = Text.data() + Text.size();
  for (int k = 0; k < 3; ++k) {
    auto [next, ec] = std::from_chars(p, end, parts[k]);
    if (ec != std::errc() || next == p || parts[k] < 0) return false;
    p = next;
    if (k < 2) {
      if (p == end || *p != ':') return false;
      ++p;
    }
  }
  if (p != end) return false;
  Days = parts[0] / 24.0 + parts[1] / 1440.0 + parts[2] / 86400.0;
  return true;
}

unsigned char LowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

TSortKind SortKinds(int ColumnId) {
  switch (ColumnId) {
    case kColumnDate:
      return TSortKind::Date;
    case kColumnSize:
    case kColumnRelevance:
    case kColumnTime:
      return TSortKind::Number;
    default:
      return ColumnId >= 1 && ColumnId <= 21 ? TSortKind::Text : TSortKind::None;
  }
}

int CompareKeyText(std::string_view A, std::string_view B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = LowerAscii(static_cast<unsigned char>(A[i]));
    const unsigned char b = LowerAscii(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

int CompareKeyTextDesc(std::string_view A, std::string_view B) {
  return -CompareKeyText(A, B);
}

namespace {

// Buffers the key reader reuses from row to row within one sort.
struct TKeyScratch {
  TDocView View;
  TDocFieldTexts Fields;
};

void RowKey(TIndxSearchSide& Indx, TIndx_Search& Connection, int32_t Row, std::string& Text,
            double& Number, double& Date, int ColumnId, bool UseCache, TDocHeaderCache& Cache,
            TKeyScratch& Scratch) {
  try {
    int32_t doc_id = 0;
    {
      platform::RecursiveLockGuard lock(Connection.Lock);
      if (Row < 0 || Row >= Connection.Result.Count()) return;
      doc_id = Connection.Result.Item(Row).DocId;
      if (ColumnId == kColumnDate) {
        Date = TableDate(Indx, doc_id);
        return;
      }
    }
    Text.clear();
    Number = 0;
    TDocView& view = Scratch.View;
    if (!New_Search_READDOCHEADER(Indx, &Connection, doc_id, view, UseCache, Cache)) return;
    const TIndxDocRec& rec = view.DocRec;
    const int category = rec.Category;
    switch (ColumnId) {
      case kColumnType: {
        const std::string_view type =
            category <= kIndxCategoryCount ? CategoryTypeNames[category] : std::string_view();
        Text = type.empty() ? LowerFileExt(rec.Name) : std::string(type);
        return;
      }
      case kColumnSize:
        if (category == icDocuments || category == icVideo || category == icPictures)
          Number = rec.SizeKB;
        return;
      default:
        break;
    }
    if (ColumnId < 1 || ColumnId > static_cast<int>(kDocFieldCount)) return;
    if (ColumnId == kColumnTitle && category == icDocuments) {
      Text = rec.Title.empty() ? MyExtractFileName(rec.Name) : rec.Title;
      return;
    }
    if (ColumnId == kColumnTime && category != icMusic) return;
    int32_t count = 0;
    DocFields(view, Scratch.Fields, count);
    Text.swap(Scratch.Fields[static_cast<size_t>(ColumnId - 1)]);
    if (ColumnId == kColumnTime && !Text.empty()) {
      double days = 0;
      if (DurationDays(Text, days))
        Number = days;
      else
        ConfLog(Indx.GetConf(), kKeyFailed, TIndxLog::kError);
    }
  } catch (const std::exception&) {
    ConfLog(Indx.GetConf(), kKeyFailed, TIndxLog::kError);
  }
}

}  // namespace

void New_Search_GetDocFastAndParseToField(TIndxSearchSide& Indx, TIndx_Search& Connection,
                                          int32_t Row, std::string& Text, double& Number,
                                          double& Date, int ColumnId, bool UseCache,
                                          TDocHeaderCache& Cache) {
  TKeyScratch scratch;
  RowKey(Indx, Connection, Row, Text, Number, Date, ColumnId, UseCache, Cache, scratch);
}

void GridSortColumn(TIndxSearchSide& Indx, TIndx_Search* Connection, int ColumnId,
                    bool Descending) {
  if (!Connection) return;
  // The result is read and reordered under the lock; the records are read
  // with the readers' own locking, between those holds.
  int32_t n = 0;
  {
    platform::RecursiveLockGuard lock(Connection->Lock);
    n = Connection->Result.Count();
  }
  if (n == 0) return;
  if (ColumnId == kColumnRelevance) {
    SortByWeight(Indx, *Connection, Descending);
    return;
  }
  const TSortKind kind = SortKinds(ColumnId);
  if (kind == TSortKind::None) return;
  try {
    TDocHeaderCache cache;
    auto scratch = std::make_unique<TKeyScratch>();
    bool use_cache = false;
    // The rows in the order their keys are read: result order, or for a
    // result holding most of the index, document-id order, so that the
    // records come from the file in order, many per read. The keys stay
    // with their rows, so the result's own order still decides between
    // equal keys and the outcome is the same either way.
    std::vector<int32_t> reads(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) reads[static_cast<size_t>(i)] = i;
    if (kind != TSortKind::Date &&
        static_cast<double>(n) >
            0.5 * static_cast<double>(Indx.Face().GetLiveDocCount(Connection))) {
      platform::RecursiveLockGuard lock(Connection->Lock);
      // The comparator runs within this hold of the lock.
      const TFINDDOCS* result = &Connection->Result;
      std::sort(reads.begin(), reads.end(), [result](int32_t a, int32_t b) {
        return result->Item(a).DocId < result->Item(b).DocId;
      });
      cache.Capacity = kSortCacheRecords;
      use_cache = true;
    }
    if (kind == TSortKind::Text) {
      std::vector<TTextKey> keys(static_cast<size_t>(n));
      double number = 0, date = 0;
      for (int32_t row : reads) {
        TTextKey& key = keys[static_cast<size_t>(row)];
        key.Row = row;
        RowKey(Indx, *Connection, row, key.Key, number, date, ColumnId, use_cache, cache, *scratch);
        platform::LowerKeepLengthInPlace(key.Key.data(), key.Key.size());
      }
      // The cache's buffer is not needed past the reads.
      cache = TDocHeaderCache();
      TM3Array<TTextKey> sorted;
      for (TTextKey& key : keys) sorted.Add(&key);
      if (Descending)
        sorted.Sort([](const TTextKey* a, const TTextKey* b) {
          return CompareKeyTextDesc(a->Key, b->Key);
        });
      else
        sorted.Sort(
            [](const TTextKey* a, const TTextKey* b) { return CompareKeyText(a->Key, b->Key); });
      platform::RecursiveLockGuard lock(Connection->Lock);
      ApplyOrder(Connection->Result, n,
                 [&sorted](int32_t i) { return sorted.GetItem(static_cast<size_t>(i))->Row; });
      return;
    }
    std::vector<TNumKey> keys(static_cast<size_t>(n));
    auto read_keys = [&] {
      std::string text;
      for (int32_t row : reads) {
        double number = 0, date = 0;
        RowKey(Indx, *Connection, row, text, number, date, ColumnId, use_cache, cache, *scratch);
        keys[static_cast<size_t>(row)] = {row,
                                          FiniteOrZero(kind == TSortKind::Date ? date : number)};
      }
    };
    if (kind == TSortKind::Date) {
      // The date column reads the document table only: hold the lock once
      // for all rows (the key reader takes it again, re-entrantly).
      platform::RecursiveLockGuard lock(Connection->Lock);
      read_keys();
    } else {
      read_keys();
    }
    cache = TDocHeaderCache();
    SortKeysQuick(keys, 0, n - 1, Descending);
    platform::RecursiveLockGuard lock(Connection->Lock);
    ApplyOrder(Connection->Result, n,
               [&keys](int32_t i) { return keys[static_cast<size_t>(i)].Row; });
  } catch (const std::exception&) {
    // Out of memory for the keys: the result stays in the order it has.
    ConfLog(Indx.GetConf(), kSortFailed, TIndxLog::kError);
  }
}
