#include "ui/result_list/picture_read.h"

#include <QImageReader>

namespace {

// Formats a scaled read leaves in a palette of one bit or of 256 colours.
bool IsPaletteFormat(QImage::Format Format) {
  return Format == QImage::Format_Mono || Format == QImage::Format_MonoLSB ||
         Format == QImage::Format_Indexed8;
}

}  // namespace

QSize SizeToFit(QSize Source, QSize Box) {
  if (Source.width() <= 0 || Source.height() <= 0) return {};
  if (Source.width() <= Box.width() && Source.height() <= Box.height()) return Source;
  return Source.scaled(Box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage ReadPictureToFit(const QString& Path, QSize Box) {
  QImageReader reader(Path);
  reader.setAutoTransform(true);
  if (!Box.isValid()) return reader.read();
  const QSize source = reader.size();
  const QSize size = SizeToFit(source, Box);
  if (size.isValid() && size == source) return reader.read();
  if (size.isValid() && !IsPaletteFormat(reader.imageFormat())) {
    reader.setScaledSize(size);
    return reader.read();
  }
  // A palette picture, or one whose size its reader cannot tell before
  // reading it.
  const QImage whole = reader.read();
  const QSize fit = SizeToFit(whole.size(), Box);
  if (!fit.isValid()) return {};
  if (fit == whole.size()) return whole;
  return whole.convertToFormat(QImage::Format_ARGB32)
      .scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
