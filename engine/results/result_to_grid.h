// Results into the result list: the steps of a search that show its result
// in TMyGrid (the header with the found count, the no-result page, row
// heights, scroll range, repaint), the filling of the visible rows, which
// the list pulls from the result's sequence (TResultSequence), and the
// whole stored document of a row for the preview.
//
// Threads. The "main-thread steps" run on the main thread (search threads
// reach them through platform::Synchronize). FillVisibleRows and
// ShowStoredDoc run on the thread that serves the connection;
// FillVisibleRows asks the main thread for the number of visible rows and
// reads the top row and the row count from the grid's atomic copies, never
// from the widget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/readback/doc_read_back.h"
#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"
#include "engine/results/my_grid.h"
#include "engine/results/result_list_window.h"
#include "engine/results/result_sequence.h"

class TIndxSearchSide;
class TIndx_Search;
class TIndxBaseThread;

// What the steps that show a result reach: the result list and the
// window's callbacks.
struct TResultListLink {
  TMyGrid* Grid = nullptr;
  TResultListWindow Window;
};

// The text of the no-result page.
inline constexpr const char* kNoResultsMessage = "Sorry, but there are no matching results.";
// The no-result page while the index is being built.
inline constexpr const char* kIndexBeingBuiltMessage =
    "The index is being built; results appear as documents are indexed.";

// The no-result page of a search that refused to answer because the index
// files are damaged.
inline constexpr const char* kIndexDamagedSearchMessage =
    "The search was refused: the index files are damaged. Searches find nothing until the "
    "index is rebuilt.";

// Main-thread steps; Connection is null when the search found nothing.
// Without a connection: the no-result page (kIndexBeingBuiltMessage while
// the window's IndexBeingBuilt says so), a repaint and OnSearchResult
// (false). Otherwise the result's column maps (MakeResultDisplay) and shape
// go into the list, the count label (with the smart folder's name), top and
// current row on the selected row (or row 1), and OnSearchResult(true).
void ShowSearchResultHeader(TResultListLink& Link, TIndx_Search* Connection, bool DetailView);
// The page of a search that refused to answer (the index is damaged): the
// list emptied with kIndexDamagedSearchMessage and repainted; no
// OnSearchResult (the search's failure reaches the window instead).
void ShowSearchRefused(TResultListLink& Link);
void ShowSearchResultGridRowHeights(TResultListLink& Link, bool Flag);
void UpdateResultScrollRange(TResultListLink& Link, bool Flag);
// Unlocks drawing and repaints.
void ShowSearchResultRepaint(TResultListLink& Link);
// The list's visible row count (0 without a list).
int32_t FetchVisibleRowCount(TResultListLink& Link);
void SetResultDetailView(TResultListLink& Link, TIndx_Search* Connection, bool On);
// With Flag: every cached row freed, top row and current row := 1.
void ResetResultRows(TResultListLink& Link, bool Flag);

// Search thread: pulls from Sequence the rows from the list's top row to the
// last visible one that are not cached (in detail view, the missing detail
// cells). Stops between rows when Thread is asked to stop or the sequence
// was replaced; rows set stay cached.
void FillVisibleRows(TResultListLink& Link, const TResultSequence& Sequence,
                     const TIndxBaseThread* Thread);
// FillVisibleRows over the sequence of Connection's result (nothing without
// a connection).
void SearchResultToGrid(TIndxSearchSide& Indx, TResultListLink& Link, TIndx_Search* Connection,
                        const TIndxBaseThread* Thread);

// The whole stored document of result row Row of connection Id, for the
// preview: View gets the record, the text and its hits; Cells (column-id
// layout) the fields of the document's category with their hits; Count the
// category's column count. No connection: Connection null, Count 0, false.
bool ShowStoredDoc(TIndxSearchSide& Indx, const std::string& Id, int32_t Row,
                   std::shared_ptr<TIndx_Search>& Connection, int32_t& Count, CellRecStrArr& Cells,
                   TDocView& View);
