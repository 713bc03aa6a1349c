// Thumbnails of videos from the desktop's shared thumbnail cache: the file's
// URI as the thumbnailers hash it, and a cached picture used only while its
// recorded URI and modification time match the file.
#include "ui/result_list/freedesktop_thumbnail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "ui/result_list/thumbnail_loader.h"

namespace {

TEST(ThumbnailUri, EscapesWhatTheThumbnailersEscape) {
  struct Case {
    std::string path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/u/clip.mp4", "file:///home/u/clip.mp4"},
      {"/home/u/My Video (1).mp4", "file:///home/u/My%20Video%20(1).mp4"},
      {"/v/a&b=c,d+e;f#g%h?i", "file:///v/a&b=c,d+e%3Bf%23g%25h%3Fi"},
      {"/v/\xC3\xA9t\xC3\xA9.avi", "file:///v/%C3%A9t%C3%A9.avi"},
      {"/v/[x]{y}~z!@$'*:", "file:///v/%5Bx%5D%7By%7D~z!@$'*:"},
  };
  for (const Case& c : cases) EXPECT_EQ(ThumbnailUri(c.path), c.uri) << c.path;
}

class CachedThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    video_ = (dir_.path() / "clip.mp4").string();
    std::ofstream(video_) << "not a picture";
    // A whole second in the past, so the recorded time is exact.
    struct utimbuf times {
      1700000000, 1700000000
    };
    ASSERT_EQ(utime(video_.c_str(), &times), 0);
    cache_ = dir_.str() + "cache/thumbnails/";
  }
  // Writes a thumbnail of Path in size folder Size with the given records.
  void WriteThumb(const std::string& Size, const QString& Uri, const QString& MTime,
                  QColor Color = Qt::red) {
    QImage image(128, 72, QImage::Format_RGB32);
    image.fill(Color);
    image.setText("Thumb::URI", Uri);
    image.setText("Thumb::MTime", MTime);
    const QByteArray md5 =
        QCryptographicHash::hash(ThumbnailUri(video_).toLatin1(), QCryptographicHash::Md5).toHex();
    QDir().mkpath(QString::fromStdString(cache_ + Size));
    ASSERT_TRUE(image.save(QString::fromStdString(cache_ + Size + "/") + md5 + ".png", "PNG"));
  }

  TempDir dir_;
  std::string video_;
  std::string cache_;
};

TEST_F(CachedThumbnailTest, AThumbnailOfTheFilesCurrentVersionIsUsed) {
  WriteThumb("normal", ThumbnailUri(video_), "1700000000");
  const QImage image = CachedThumbnail(video_, cache_);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(128, 72));
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(CachedThumbnailTest, AStaleOrForeignThumbnailIsNotUsed) {
  WriteThumb("normal", ThumbnailUri(video_), "1699999999");
  EXPECT_TRUE(CachedThumbnail(video_, cache_).isNull());
  WriteThumb("normal", "file:///somewhere/else.mp4", "1700000000");
  EXPECT_TRUE(CachedThumbnail(video_, cache_).isNull());
  WriteThumb("normal", ThumbnailUri(video_), "");
  EXPECT_TRUE(CachedThumbnail(video_, cache_).isNull());
  // A file changed after its thumbnail was made.
  WriteThumb("normal", ThumbnailUri(video_), "1700000000");
  struct utimbuf later {
    1700000100, 1700000100
  };
  ASSERT_EQ(utime(video_.c_str(), &later), 0);
  EXPECT_TRUE(CachedThumbnail(video_, cache_).isNull());
}

TEST_F(CachedThumbnailTest, ALargerSizeStandsInAndAMissingFileHasNone) {
  WriteThumb("normal", ThumbnailUri(video_), "1", Qt::blue);
  WriteThumb("large", ThumbnailUri(video_), "1700000000", Qt::green);
  const QImage image = CachedThumbnail(video_, cache_);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::green));
  EXPECT_TRUE(CachedThumbnail(dir_.str() + "gone.mp4", cache_).isNull());
  EXPECT_TRUE(CachedThumbnail("relative/clip.mp4", cache_).isNull());
}

// The result list's loader hands on a video's cached thumbnail, scaled into
// its box; a video without one gives a null image.
TEST_F(CachedThumbnailTest, TheLoaderTakesAVideosThumbnailFromTheCache) {
  const std::string old_cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  setenv("XDG_CACHE_HOME", (dir_.str() + "cache").c_str(), 1);
  QObject context;
  TThumbnailLoader loader(&context, QSize(112, 49), {}, {});
  if (old_cache.empty())
    unsetenv("XDG_CACHE_HOME");
  else
    setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
  EXPECT_TRUE(loader.Load(video_).isNull());
  WriteThumb("normal", ThumbnailUri(video_), "1700000000");
  const QImage image = loader.Load(video_);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), TThumbnailLoader::ScaledSize(QSize(128, 72), QSize(112, 49)));
}

// A black-and-white picture (a 1-bit palette PNG, as scanners and diagram
// tools write them) is scaled smoothly: a white page with thin black lines
// stays a light page, not the black dither of a scaled read in its palette.
TEST(PictureThumbnailTest, AOneBitPictureIsScaledSmoothly) {
  deskseek::test::QtApp();
  TempDir dir;
  QImage page(800, 350, QImage::Format_Mono);
  page.setColor(0, qRgb(255, 255, 255));
  page.setColor(1, qRgb(0, 0, 0));
  page.fill(0);
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (x % 16 == 0 || y % 16 == 0) page.setPixel(x, y, 1);
  const std::string file = dir.str() + "page.png";
  ASSERT_TRUE(page.save(QString::fromStdString(file), "png"));
  QImageReader probe(QString::fromStdString(file));
  ASSERT_EQ(probe.imageFormat(), QImage::Format_Mono);
  QObject context;
  TThumbnailLoader loader(&context, QSize(112, 49), {}, {});
  const QImage thumb = loader.Load(file);
  ASSERT_FALSE(thumb.isNull());
  EXPECT_EQ(thumb.size(), QSize(112, 49));
  // One line in 16 is black: the page is light grey on average, and no
  // pixel is black.
  double sum = 0;
  int black = 0;
  for (int y = 0; y < thumb.height(); ++y)
    for (int x = 0; x < thumb.width(); ++x) {
      const int v = qGray(thumb.pixel(x, y));
      sum += v;
      if (v < 64) ++black;
    }
  EXPECT_GT(sum / (thumb.width() * thumb.height()), 180.0);
  EXPECT_EQ(black, 0);
}

}  // namespace
