// TResultSequence: what one search found, as the result list reads it: the
// number of result rows and, row by row, each row's cells, read from the
// connection's found set and the documents' stored records (with the hits
// of the query's words in each cell), the detail cell of a row, and the row
// images. A search that found nothing gives an empty sequence. The
// sequence keeps the result's display (its column maps and per-column hit
// lists, TResultDisplay), made from the connection's terms when the
// sequence is made.
//
// When a newer search's result takes its place, the result list marks the
// sequence replaced: from then on it has no rows, so a job still reading it
// puts nothing of the old result into the list.
//
// Threads. Rows are read on the thread that serves the connection (a search
// thread), which marks its use of the connection meanwhile; the readers
// take the connection's lock. Replace and Replaced may come from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/readback/doc_read_back.h"
#include "engine/results/cell_rec.h"
#include "engine/results/result_display.h"

class TIndxSearchSide;
class TIndx_Search;

// The system image index of the file type of Path.
using TSystemIconIndex = std::function<int32_t(const std::string& Path)>;

// One row of a result as the result list caches it (see TRowRec): its
// document's category (0: the document cannot be read), its image, and its
// cells in row layout.
struct TResultRow {
  uint8_t Category = 0;
  int32_t IconIndex = 0;
  uint8_t CellCount = 0;
  CellRecStrArr Cells;
};

class TResultSequence {
 public:
  // Connection: null for a search that found nothing. The first form does
  // not keep the connection alive: once it is gone the sequence has no rows.
  // With the second the caller keeps it alive. SystemIconIndex may be unset
  // (file-type images then count as 0).
  TResultSequence(TIndxSearchSide& Indx, const std::shared_ptr<TIndx_Search>& Connection,
                  TSystemIconIndex SystemIconIndex);
  TResultSequence(TIndxSearchSide& Indx, TIndx_Search* Connection,
                  TSystemIconIndex SystemIconIndex);
  TResultSequence(const TResultSequence&) = delete;
  TResultSequence& operator=(const TResultSequence&) = delete;

  // The number of result rows; 0 without a connection or once replaced.
  int32_t GetResCnt() const;
  // Result row Row (from 0) as cells in row layout: the columns of the
  // document's category (the connection's column maps), each with the hits
  // of its column's terms, and unless ListView the detail cell. A row past
  // the end, a document that cannot be read, or a replaced sequence give
  // Category 0, IconIndex 0, no cells and false. Cache (optional) serves
  // list-view records read ahead.
  bool GetDoc(int32_t Row, TResultRow& Out, bool ListView, TDocHeaderCache* Cache = nullptr) const;
  // The detail-view cell of result row Row: the stored path for pictures
  // and video, else the snippet with its hits (ending with the snippet's
  // end record). An empty cell and false when the document cannot be read
  // or the sequence was replaced.
  bool GetDetail(int32_t Row, TCellRec& Cell) const;

  // A newer result takes this one's place.
  void Replace() { replaced_.store(true, std::memory_order_release); }
  bool Replaced() const { return replaced_.load(std::memory_order_acquire); }
  // The connection read, null when there is none or it is gone.
  TIndx_Search* Connection() const;
  TIndxSearchSide& Indx() const { return indx_; }

 private:
  // The connection for one read, alive while the result is held.
  struct THeld {
    std::shared_ptr<TIndx_Search> Keep;
    TIndx_Search* Conn = nullptr;
  };
  THeld Hold() const;
  // Makes display_ from the connection (its Lock taken); at construction.
  void TakeDisplay();

  TIndxSearchSide& indx_;
  const std::weak_ptr<TIndx_Search> weak_;
  TIndx_Search* const borrowed_ = nullptr;
  const TSystemIconIndex system_icon_index_;
  // Set at construction, read only afterwards.
  TResultDisplay display_;
  std::atomic<bool> replaced_{false};
};

// The row image of a document: see TRowRec.
int32_t ResultIconIndex(const TSystemIconIndex& SystemIconIndex, int Category,
                        const std::string& Path);
