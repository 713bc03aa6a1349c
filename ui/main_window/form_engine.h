// TFormEngine: what the main window asks of the engine side: the indexing
// jobs and their state (for the commands and the exit), the window's search,
// the detail-view switch, the result list's data part, the configuration
// values the window shows or stores. The program's TZelmar implements it
// over the real engine; the window's tests use a fake.
//
// Every call comes on the GUI thread. A job's OnDone runs on the GUI thread
// once the job has ended; a starter that returns false never calls it.
#pragma once

#include <QColor>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/criteria/search_fields.h"

class TMyGrid;

// The window placement stored at exit and applied at start-up.
struct TWindowPlacement {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool PreviewRight = false;
  int32_t PreviewMetric = 0;
};

class TFormEngine {
 public:
  using TOnJobDone = std::function<void()>;
  virtual ~TFormEngine() = default;

  virtual const std::string& IndexName() const = 0;
  // An indexing job runs other than the job of ExceptMode (0: any job).
  virtual bool New_Indx_Busy(int ExceptMode) = 0;
  // WorkMode kWorkModeRebuild or kWorkModeUpdate.
  virtual bool New_Indx_Run(bool Ask, int WorkMode, bool IgnoreUpPars) = 0;
  virtual bool New_Indx_Run_Stop(bool Discard, TOnJobDone OnDone) = 0;
  virtual bool Flash_Indx_Run_Save_Last_Changes(TOnJobDone OnDone) = 0;
  // The live-update state the exit looks at.
  virtual bool LivePossible() const = 0;
  virtual bool DocsSaved() const = 0;
  virtual bool WordsSaved() const = 0;
  virtual int32_t WorkMode() const = 0;

  // The window's search; false when none could be started.
  virtual bool StartSearch(const TWindowSearchRequest& Request) = 0;
  // The request StartSearch was last given (whether or not it started), or
  // null before the first; the window runs it again when the index changes.
  // Valid until the next StartSearch.
  virtual const TWindowSearchRequest* LatestRequest() const = 0;
  virtual void GridChangeView(bool DetailView) = 0;
  // The result list's data part (lives as long as the engine side).
  virtual TMyGrid& Grid() = 0;

  virtual QColor HighlightColor(int32_t N) const = 0;
  virtual int32_t HighlightColorCount() const = 0;
  // The user wants search terms remembered (the histories are saved before
  // each search).
  virtual bool SaveSearchHistory() const { return true; }
  virtual bool LoadWindowPlacement(TWindowPlacement& Placement) = 0;
  virtual void SaveWindowPlacement(const TWindowPlacement& Placement) = 0;
};
