// TResultListWindow: what the result list reaches of the main window, and of
// the engine, when it shows a result. The window's creator fills the
// window's side and hands it to the engine (TIndxEngineOptions), the engine
// adds its own hooks, and the result list part keeps it for the steps that
// show a result (TResultListLink). Every member is optional: unset, the
// step does without it.
//
// Threads. Each is called on the main thread, unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"
#include "engine/results/my_grid_view.h"
#include "engine/results/result_sequence.h"

struct TResultListWindow {
  // The receiver of a stored document read for the preview: the view, the
  // kind of request, the hit records of the text (handed over with the
  // call: the receiver keeps them), the field texts with their hits, their
  // count, and the value the requester passed through.
  using TOnShowFullDoc =
      std::function<void(const TDocView& View, int32_t ShowKind, THitList Hits,
                         const CellRecStrArr& Fields, int32_t FieldCount, int32_t Extra)>;

  // ---- the window's side ----
  // The grid control that draws the list (not owned, outlives the result
  // list); null: nothing is drawn.
  TMyGridView* GridView = nullptr;
  // The found-count label.
  std::function<void(const std::string& Text)> SetCountLabel;
  // A result was shown; Found false for the no-result page.
  std::function<void(bool Found)> OnSearchResult;
  // A search of New_Search_Run that ends without OnSearchResult (refused
  // while another ran, or failed), with the reason.
  std::function<void(std::string_view Why)> OnSearchFailed;
  // The system image index of the file type of Path (any thread).
  TSystemIconIndex SystemIconIndex;
  // The receiver of a stored document read for the preview.
  TOnShowFullDoc OnShowFullDoc;
  // Grid row Row was selected while the preview is shown; its document is
  // read after the show-document delay, and the window shows what the list
  // holds of the row meanwhile.
  std::function<void(int32_t Row)> OnRowSelected;

  // ---- the engine's side ----
  // The name of smart folder Index for the result header; false when the
  // list has no such folder.
  std::function<bool(int32_t Index, std::string& Name)> SmartFolderName;
  // The index is still being built (its first run goes on): the no-result
  // page says so. Any thread.
  std::function<bool()> IndexBeingBuilt;
};
