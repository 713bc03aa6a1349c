/*
 * Loads thumbnails on a worker that Request starts on demand and that ends once the queue is
 * empty. Run pops a request under the lock, loads the image without it and posts the result to the
 * context object's thread. Stop empties the queue, raises the generation and joins the worker.
 */
#include "ui/result_list/thumbnail_loader.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QMetaObject>
#include <QString>

#include <algorithm>

#include "ui/result_list/freedesktop_thumbnail.h"
#include "ui/result_list/picture_read.h"

TThumbnailLoader::TThumbnailLoader(QObject* Context, QSize Size, TIsVisible IsVisible,
                                   TOnReady OnReady)
    : context_(Context),
      size_(Size),
      is_visible_(std::move(IsVisible)),
      on_ready_(std::move(OnReady)),
      cache_folder_(ThumbnailCacheFolder()) {}

TThumbnailLoader::~TThumbnailLoader() {
  Stop();
}

void TThumbnailLoader::Request(int32_t Row, const std::string& Path) {
  platform::RecursiveLockGuard g(lock_);
  for (const TRequest& r : requests_)
    if (r.Row == Row) return;
  requests_.push_back(TRequest{Row, Path});
  // A running worker looks at the queue again under lock_ before it clears running_, so the new
  // request is not missed.
  if (running_) return;
  // A worker that has ended by itself is joined before the next one starts.
  if (worker_.joinable()) worker_.join();
  stop_.store(false);
  running_ = true;
  worker_ = std::thread([this] { Run(); });
}

// The lock is released before the join because the worker needs it to leave Run; joining with it
// held would block both threads.
void TThumbnailLoader::Stop() {
  {
    platform::RecursiveLockGuard g(lock_);
    requests_.clear();
  }
  stop_.store(true);
  generation_.fetch_add(1);
  if (worker_.joinable()) worker_.join();
  platform::RecursiveLockGuard g(lock_);
  running_ = false;
}

size_t TThumbnailLoader::PendingCount() const {
  platform::RecursiveLockGuard g(lock_);
  return requests_.size();
}

QSize TThumbnailLoader::ScaledSize(QSize Source, QSize Box) {
  return SizeToFit(Source, Box);
}

QImage TThumbnailLoader::Load(const std::string& Path) const {
  const QString file = QFile::decodeName(QByteArray::fromStdString(Path));
  // A file recognised as a picture does not fall through to the cache, whatever ReadPictureToFit
  // returns.
  if (QImageReader(file).canRead()) return ReadPictureToFit(file, size_);
  // Not a picture (a video): the desktop's thumbnailers may have made one.
  const QImage cached = CachedThumbnail(Path, cache_folder_);
  if (cached.isNull()) return {};
  const QSize scaled = ScaledSize(cached.size(), size_);
  if (!scaled.isValid()) return {};
  return scaled == cached.size()
             ? cached
             : cached.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TThumbnailLoader::Run() {
  for (;;) {
    TRequest req;
    {
      platform::RecursiveLockGuard g(lock_);
      if (stop_.load() || requests_.empty()) {
        running_ = false;
        return;
      }
      // Newest first: the rows just scrolled to.
      req = std::move(requests_.back());
      requests_.pop_back();
    }
    // Tested when the request is popped, as the row may have scrolled away since it was queued; a
    // skipped row gets no on_ready_ call.
    if (is_visible_ && !is_visible_(req.Row)) continue;
    QImage image = Load(req.Path);
    // The head of the loop sees stop_ as well and clears running_ before the thread ends.
    if (stop_.load()) continue;
    const int32_t row = req.Row;
    const uint64_t generation = generation_.load();
    QMetaObject::invokeMethod(
        context_,
        [this, row, generation, image = std::move(image)] {
          // Compared on delivery: a Stop made after posting raises the count, say from 0 to 1, and
          // the image is dropped.
          if (generation == generation_.load()) on_ready_(row, image);
        },
        Qt::QueuedConnection);
  }
}
