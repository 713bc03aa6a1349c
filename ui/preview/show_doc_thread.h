// TShowDocThread: the preview thread. For a selected row it fills the pane's
// view through TPreviewSteps, one main-thread call (platform::Synchronize)
// per step: the text in pieces of at most kPreviewPieceBytes bytes, each hit
// in its colour's style behind a checkpoint of its own, or the thumbnail of
// a picture (read and scaled here, off the GUI thread, by QImageReader). For
// an opened row it runs the category's default action with a short-lived
// TItemActions and touches no widget.
//
// Terminate() asks it to stop: it looks before and after every step and
// between pieces, and a stopped thread leaves out the last step. The owner
// waits for Ended() while serving main-thread calls (the steps the thread
// is waiting on), then destroys the object, which joins the thread. OnDone
// is queued to the main thread when the run ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ui/actions/item_actions.h"
#include "ui/preview/doc_to_show.h"
#include "ui/preview/preview_steps.h"

inline constexpr size_t kPreviewPieceBytes = 10000;

// The messages the view shows in place of a text.
inline constexpr const char* kNoItemMessage = "\r\n     There is no item selected to preview.";
inline constexpr const char* kNoPreviewMessage =
    "\r\n     Quick preview is not available for the selected item.";

// The pieces [A, B) is added in: at most Max bytes each, never ending inside
// a UTF-8 character or between a CR and its LF. Start offsets, in order.
std::vector<size_t> PreviewPieces(std::string_view Text, size_t A, size_t B,
                                  size_t Max = kPreviewPieceBytes);

struct TShowDocThreadParams {
  TDocToShow Doc;
  int32_t StyleCount = 0;  // styles of the pane's style sheet
  int32_t HitColorCount = 0;
  int32_t ViewWidth = 0;
  int32_t ViewHeight = 0;
  // Makes the actions object of an opened row (any thread).
  std::function<std::unique_ptr<TItemActions>()> MakeActions;
  TLogTo Log;
};

class TShowDocThread {
 public:
  // OnDone gets Serial, which names this run to its owner.
  TShowDocThread(TPreviewSteps& Form, TShowDocThreadParams Params, uint64_t Serial,
                 std::function<void(uint64_t Serial)> OnDone);
  ~TShowDocThread();
  TShowDocThread(const TShowDocThread&) = delete;
  TShowDocThread& operator=(const TShowDocThread&) = delete;

  void Start();
  // Runs the whole preview here, on the calling thread (the main thread of
  // a program without a main-thread dispatcher, where every step would run
  // inline on a worker thread otherwise). OnDone is not called.
  void RunHere();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Ended() const { return ended_.load(); }

 private:
  void Execute();
  void Run();
  // One step on the main thread; false when the thread should end (asked to
  // terminate, or the main thread could not run the step).
  bool Step(int32_t Kind, std::string_view Text = {}, int32_t Para = 0, int32_t Style = 0);
  // Adds Text[A, B) in pieces; false when stopped.
  bool AddPieces(size_t A, size_t B);
  void Log(std::string_view Line, int Level) const;

  TPreviewSteps& form_;
  TShowDocThreadParams params_;
  const uint64_t serial_;
  std::function<void(uint64_t)> on_done_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};
