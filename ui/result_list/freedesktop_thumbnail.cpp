/*
 * Looks up a thumbnail that another program has already left in the shared cache.
 * CachedThumbnail() turns the path into a URI with ThumbnailUri(), hashes it into a file name and
 * tries that name in one size folder after another until a picture passes the checks. The caller
 * passes the folder in, and ThumbnailCacheFolder() builds the usual one.
 */
#include "ui/result_list/freedesktop_thumbnail.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>

#include <cstdlib>
#include <cstring>

namespace {

bool KeptInUri(unsigned char C) {
  if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) return true;
  // strchr() also finds the closing NUL of the list, so a zero byte has to be ruled out first.
  return C != 0 && std::strchr("!$&'()*+,-./:=@_~", C) != nullptr;
}

}  // namespace

QString ThumbnailUri(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so that the shift gives an index of 0 to 15 for UTF-8 bytes too: the bytes C3 A9
  // become "%C3%A9".
  for (unsigned char c : Path) {
    if (KeptInUri(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return QString::fromLatin1(uri.data(), static_cast<qsizetype>(uri.size()));
}

std::string ThumbnailCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative path in the variable is ignored, as the XDG rules ask.
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/thumbnails/";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.cache/thumbnails/";
}

QImage CachedThumbnail(const std::string& Path, const std::string& CacheFolder) {
  struct stat st {};
  if (Path.empty() || Path[0] != '/' || stat(Path.c_str(), &st) != 0) return {};
  const QString uri = ThumbnailUri(Path);
  const QByteArray name =
      QCryptographicHash::hash(uri.toLatin1(), QCryptographicHash::Md5).toHex() + ".png";
  const QString mtime = QString::number(static_cast<long long>(st.st_mtime));
  for (const char* size : {"normal", "large", "x-large", "xx-large"}) {
    const std::string file = CacheFolder + size + "/" + name.toStdString();
    QImageReader reader(QString::fromStdString(file), "png");
    if (!reader.canRead()) continue;
    // The records may follow the pixels in the file: the picture is read
    // whole (a thumbnail is small) and its records checked after.
    QImage image = reader.read();
    if (image.isNull()) continue;
    if (image.text(QStringLiteral("Thumb::MTime")).trimmed() != mtime) continue;
    if (image.text(QStringLiteral("Thumb::URI")) != uri) continue;
    return image;
  }
  return {};
}
