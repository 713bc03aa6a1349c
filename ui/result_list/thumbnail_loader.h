// TThumbnailLoader: the result list's thumbnail thread. It takes requests
// {row, path} newest first, skips the rows no longer visible, reads each
// picture scaled to the detail area by QImageReader (never the whole
// picture at full size), takes a file that is no picture (a video) from the
// desktop's thumbnail cache when a thumbnail of its current version is
// there (freedesktop_thumbnail.h), and hands the image, or a null image
// when there is none, to OnReady on the GUI thread.
//
// Threads. Requests are added and the loader stopped on the GUI thread; the
// worker runs while requests are pending and ends by itself when there are
// none. IsVisible is called on the worker and must be safe there (the grid's
// visibility test reads atomic copies). Stop waits for the worker; the worker
// never waits for the GUI thread, so the wait cannot deadlock. Results
// arrive through queued calls on Context, which Qt drops when Context is gone.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

class TThumbnailLoader {
 public:
  using TOnReady = std::function<void(int32_t Row, const QImage& Image)>;
  using TIsVisible = std::function<bool(int32_t Row)>;

  TThumbnailLoader(QObject* Context, QSize Size, TIsVisible IsVisible, TOnReady OnReady);
  ~TThumbnailLoader();
  TThumbnailLoader(const TThumbnailLoader&) = delete;
  TThumbnailLoader& operator=(const TThumbnailLoader&) = delete;

  // GUI thread. Queues a request (once per row while it is pending) and
  // starts the worker when none runs.
  void Request(int32_t Row, const std::string& Path);
  // GUI thread. Drops the pending requests and waits for the worker.
  void Stop();
  size_t PendingCount() const;

  // The scaled size of a picture of Source size inside Box (aspect kept,
  // never enlarged).
  static QSize ScaledSize(QSize Source, QSize Box);
  // The picture of Path as the worker hands it on: the file itself scaled,
  // else its cached thumbnail scaled; null when neither can be read.
  QImage Load(const std::string& Path) const;

 private:
  struct TRequest {
    int32_t Row = 0;
    std::string Path;
  };
  void Run();

  QObject* const context_;
  const QSize size_;
  const TIsVisible is_visible_;
  const TOnReady on_ready_;
  // The desktop's thumbnail cache folder, fixed at creation.
  const std::string cache_folder_;
  mutable platform::RecursiveMutex lock_;
  std::vector<TRequest> requests_ GUARDED_BY(lock_);
  bool running_ GUARDED_BY(lock_) = false;
  std::atomic<bool> stop_{false};
  // Raised by Stop: results of an earlier generation are dropped.
  std::atomic<uint64_t> generation_{0};
  std::thread worker_;
};
