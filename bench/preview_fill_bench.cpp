// The preview of a big page: the time from the row's document reaching the
// pane (ShowFullDoc) until its first hit is in view, and until the whole text
// is in, for a page of about 268 KB (lines of words, 300 hits) whose first
// hit lies near its start, in its middle or near its end. The pane is a real
// TPreviewPane on Qt's offscreen platform (unless QT_QPA_PLATFORM says
// otherwise), fed by its preview thread through the program's Qt main-thread
// dispatcher, as in the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "platform/main_dispatcher.h"
#include "ui/app/qt_main_dispatcher.h"
#include "ui/preview/preview_pane.h"

namespace {

constexpr size_t kPageBytes = 268 * 1024;
constexpr int kHits = 300;

QApplication& App() {
  static QApplication& app = *[] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "preview_fill_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

// A page of lines of words; the hits ("needle") start at FirstAt (a share of
// the page, in percent) and are spread evenly over the rest.
struct TPage {
  std::string Text;
  std::vector<THitRec> Hits;
};

TPage MakePage(int FirstAtPercent) {
  static const char* const kWords[] = {"quarterly", "report", "the",   "numbers", "of",
                                       "sales",     "went",   "up",    "in",      "every",
                                       "region",    "and",    "costs", "fell"};
  TPage page;
  std::string& t = page.Text;
  size_t line = 0, w = 0;
  while (t.size() < kPageBytes) {
    const std::string word = kWords[w++ % (sizeof kWords / sizeof kWords[0])];
    t += word;
    line += word.size() + 1;
    if (line > 72) {
      t += "\r\n";
      line = 0;
    } else {
      t += ' ';
    }
  }
  const size_t first = t.size() * static_cast<size_t>(FirstAtPercent) / 100;
  const size_t step = (t.size() - first) / kHits;
  for (int k = 0; k < kHits; ++k) {
    size_t at = first + static_cast<size_t>(k) * step;
    while (at < t.size() && t[at] != ' ') ++at;  // a hit starts a word
    if (at + 7 >= t.size()) break;
    t.replace(at + 1, 6, "needle");
    page.Hits.push_back({static_cast<int32_t>(at + 2), 6, 1});
  }
  return page;
}

bool FirstHitInView(const TPreviewPane& Pane) {
  for (const TPreviewPane::TCheckpoint& c : Pane.Checkpoints()) {
    if (c.Name != "FirstHit") continue;
    QTextCursor cursor(Pane.View()->document());
    cursor.setPosition(std::min(c.Position, Pane.View()->document()->characterCount() - 1));
    return Pane.View()->viewport()->rect().contains(Pane.View()->cursorRect(cursor).center());
  }
  return false;
}

void BM_PreviewOfABigPage(benchmark::State& State) {
  QApplication& app = App();
  auto dispatcher = TQtMainDispatcher::Create(&app);
  platform::InstallMainDispatcher(dispatcher);
  TMyDocDeps deps;
  deps.HitColors = {QColor(255, 255, 0), QColor(0, 255, 0)};
  auto pane = std::make_unique<TPreviewPane>(nullptr, std::move(deps));
  pane->resize(900, 700);
  pane->show();
  const TPage page = MakePage(static_cast<int>(State.range(0)));
  TDocView doc;
  doc.DocRec.Category = icDocuments;
  doc.DocRec.Name = "/home/u/report.html";
  doc.Text = page.Text;
  double first_total = 0, fill_total = 0;
  for (auto _ : State) {
    QElapsedTimer clock;
    clock.start();
    pane->ShowFullDoc(doc, kShowDocSelect, page.Hits, CellRecStrArr{}, 0, 0);
    qint64 first = -1;
    while (pane->PreviewThreadRunning() || first < 0) {
      app.processEvents(QEventLoop::AllEvents, 5);
      if (first < 0 && FirstHitInView(*pane)) first = clock.nsecsElapsed();
      if (!pane->PreviewThreadRunning() && first < 0)
        first = clock.nsecsElapsed();  // never in view
    }
    const qint64 fill = clock.nsecsElapsed();
    State.SetIterationTime(static_cast<double>(first) / 1e9);
    first_total += static_cast<double>(first) / 1e9;
    fill_total += static_cast<double>(fill) / 1e9;
  }
  State.counters["first_hit_s"] =
      benchmark::Counter(first_total / static_cast<double>(State.iterations()));
  State.counters["whole_fill_s"] =
      benchmark::Counter(fill_total / static_cast<double>(State.iterations()));
  pane.reset();
  platform::InstallMainDispatcher(nullptr);
}

// The first hit at 1%, 50% and 90% of the page.
BENCHMARK(BM_PreviewOfABigPage)
    ->Arg(1)
    ->Arg(50)
    ->Arg(90)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
