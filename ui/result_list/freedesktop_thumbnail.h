// Thumbnails that the desktop's thumbnailers made (videos, above all), read
// from the shared cache of the freedesktop.org thumbnail layout:
// $XDG_CACHE_HOME/thumbnails/<size>/<md5 of the file's URI>.png, where the
// PNG's "Thumb::URI" names the file and "Thumb::MTime" its modification time
// in seconds. A thumbnail is used only when both match the file as it is
// now, so a changed or replaced file never shows an old picture. Nothing is
// ever written to the cache. Safe on any thread.
#pragma once

#include <QImage>
#include <QString>

#include <string>

// The file URI the thumbnailers hash: "file://" and the absolute path with
// every byte escaped but letters, digits and "!$&'()*+,-./:=@_~".
QString ThumbnailUri(const std::string& Path);

// The thumbnail cache folder: $XDG_CACHE_HOME/thumbnails, else
// ~/.cache/thumbnails (with a trailing "/").
std::string ThumbnailCacheFolder();

// The cached thumbnail of the file Path under CacheFolder (its sizes
// "normal", "large", "x-large" and "xx-large" in that order); a null image
// when none is there or none matches the file's URI and modification time.
QImage CachedThumbnail(const std::string& Path, const std::string& CacheFolder);
