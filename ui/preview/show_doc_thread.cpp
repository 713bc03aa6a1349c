/*
 * Carries out one preview run on a worker thread and has each change of the view made on the main
 * thread, waiting until it is done. Start() leads through Execute() to Run(), and RunHere() goes
 * through the same Run() on the caller's thread. Run() takes one course: the action of an opened
 * row, text with hits, a thumbnail, the no-preview message or plain text. Step() and AddPieces()
 * return false once the run should stop, and Run() then returns at once, leaving out the closing
 * DocToShow_Last call.
 */
#include "ui/preview/show_doc_thread.h"

#include <sys/stat.h>

#include <QSize>

#include "engine/common/indx_types.h"
#include "platform/log.h"
#include "platform/main_dispatcher.h"
#include "ui/detail/hit_spans.h"
#include "ui/result_list/picture_read.h"

namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// stat() follows symbolic links, so a link to a regular file counts, while a folder does not.
bool IsExistingFile(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Control characters count as blank too. The unsigned cast keeps UTF-8 bytes from 0x80 up as text,
// and an empty text is blank.
bool BlankOnly(std::string_view Text) {
  for (char c : Text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The picture scaled to fit Width x Height (never enlarged); null when it
// cannot be read.
QImage ReadThumbnail(const std::string& Path, int Width, int Height) {
  return ReadPictureToFit(QString::fromUtf8(Path.c_str()), QSize(Width, Height));
}

}  // namespace

std::vector<size_t> PreviewPieces(std::string_view Text, size_t A, size_t B, size_t Max) {
  std::vector<size_t> starts;
  if (B > Text.size()) B = Text.size();
  while (A < B) {
    starts.push_back(A);
    size_t end = B - A > Max ? A + Max : B;
    if (end < B) {
      size_t cut = end;
      while (cut > A && IsContinuation(Text[cut])) --cut;
      // The CR moves to the next piece with its LF: with Max 4, "abc\r\n" gives the starts 0 and
      // 3.
      if (cut > A && Text[cut - 1] == '\r' && Text[cut] == '\n') --cut;
      // If stepping back reached A, the cut stays at Max bytes, so the loop still advances.
      if (cut > A) end = cut;
    }
    A = end;
  }
  return starts;
}

TShowDocThread::TShowDocThread(TPreviewSteps& Form, TShowDocThreadParams Params, uint64_t Serial,
                               std::function<void(uint64_t)> OnDone)
    : form_(Form), params_(std::move(Params)), serial_(Serial), on_done_(std::move(OnDone)) {}

TShowDocThread::~TShowDocThread() {
  // Set before the join, so that a run still going ends at its next check.
  terminated_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TShowDocThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TShowDocThread::RunHere() {
  Log("[SHOW_FULL_DOC_THREAD] Start", TIndxLog::kDetail);
  Run();
  ended_.store(true);
}

void TShowDocThread::Log(std::string_view Line, int Level) const {
  params_.Log(Line, Level);
}

void TShowDocThread::Execute() {
  Log("[SHOW_FULL_DOC_THREAD] Start", TIndxLog::kDetail);
  Run();
  // The queued call holds copies, since this object may be gone before the main thread gets to it.
  if (on_done_) platform::Queue([done = on_done_, serial = serial_] { done(serial); });
  // Set before the wake-up, so that a woken waiter finds Ended() true.
  ended_.store(true);
  platform::WakeMainThreadWaiters();
}

bool TShowDocThread::Step(int32_t Kind, std::string_view Text, int32_t Para, int32_t Style) {
  if (Terminated()) return false;
  const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  auto result = platform::Synchronize(
      [this, Kind, &text, Para, Style] { form_.PreviewStep(Kind, text, Para, Style); });
  return result.ok() && !Terminated();
}

bool TShowDocThread::AddPieces(size_t A, size_t B) {
  const std::string& text = params_.Doc.DocView.Text;
  if (B > text.size()) B = text.size();
  const std::vector<size_t> starts = PreviewPieces(text, A, B);
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : B;
    Log("[SHOW_FULL_DOC_THREAD] Call_RV", TIndxLog::kDetail);
    if (!Step(psText, std::string_view(text).substr(starts[i], end - starts[i]), -1, 0))
      return false;
  }
  return true;
}

void TShowDocThread::Run() {
  TDocToShow& doc = params_.Doc;
  if (doc.Kind == kShowDocOpen) {
    if (params_.MakeActions) {
      std::unique_ptr<TItemActions> actions = params_.MakeActions();
      if (actions) actions->RunDefaultAction(doc.DocView, doc.Cells);
    }
    return;
  }
  // The menu comes back only for hits or plain text; a picture or the no-preview message stays
  // without one.
  if (!Step(psNoMenu)) return;
  {
    auto first = platform::Synchronize([this] { return form_.DocToShow_First(params_.Doc); });
    if (!first.ok() || !first.value() || Terminated()) return;
  }
  bool firstHitPlaced = false;
  const std::string& text = doc.DocView.Text;
  if (!doc.Hits.empty()) {
    if (!Step(psMenu)) return;
    size_t start = 0;  // 0-based byte offset of the next text to add
    for (const THitRec& hit : doc.Hits) {
      if (hit.Pos < 1 || hit.Len == 0) continue;
      size_t pos = static_cast<size_t>(hit.Pos - 1);
      // Leaving the loop here relies on hits ordered by position.
      if (pos >= text.size()) break;
      if (pos < start) pos = start;
      // Counted from the hit's own position, not the moved pos: after a hit ending at offset 8,
      // one with Pos 7 and Len 5 shows only offsets 8 to 10.
      size_t end = std::min(text.size(), static_cast<size_t>(hit.Pos - 1) + hit.Len);
      if (end <= pos) continue;
      if (!AddPieces(start, pos)) return;
      const int32_t colorIndex = HitColorIndex(hit.Color, params_.HitColorCount);
      bool ok;
      if (doc.FirstHitPos < hit.Pos) {
        ok = Step(psCheckpoint, "FirstHit");
        firstHitPlaced = true;
      } else {
        ok = Step(psUnnamedCheckpoint);
      }
      if (!ok) return;
      // Hit styles are the last in the sheet: with StyleCount 12 and HitColorCount 5, colour index
      // 1 gives style 7 and index 5 gives 11.
      const int32_t style = params_.StyleCount + colorIndex - params_.HitColorCount - 1;
      if (!Step(psHit, std::string_view(text).substr(pos, end - pos), -1, style)) return;
      start = end;
    }
    if (!AddPieces(start, text.size())) return;
  } else {
    if (!Step(psUnnamedCheckpoint)) return;
    const int category = doc.DocView.DocRec.Category;
    if ((category == icVideo || category == icPictures) &&
        IsExistingFile(doc.DocView.DocRec.Name)) {
      QImage thumbnail =
          ReadThumbnail(doc.DocView.DocRec.Name, params_.ViewWidth, params_.ViewHeight);
      if (thumbnail.isNull())
        Log("Exception can't load ThumbNail in PreviewPaine", TIndxLog::kError);
      // Reading the picture may take long, so the stop flag is looked at again. A null image still
      // goes to PictureStep, which shows the message for it.
      if (Terminated()) return;
      auto shown = platform::Synchronize([this, &thumbnail] { form_.PictureStep(thumbnail); });
      if (!shown.ok() || Terminated()) return;
    } else if (BlankOnly(text)) {
      if (!Step(psText, kNoPreviewMessage, 0, 5)) return;
    } else {
      if (!AddPieces(0, text.size())) return;
      if (!Step(psMenu)) return;
    }
  }
  if (Terminated()) return;
  Log("[SHOW_FULL_DOC_THREAD] Call Last Proc", TIndxLog::kDetail);
  platform::Synchronize([this, firstHitPlaced] { form_.DocToShow_Last(firstHitPlaced); });
}
