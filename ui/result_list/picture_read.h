// Reading a picture file scaled to fit a box, for the result list's
// thumbnails and the preview. Most formats are read scaled by their reader,
// which never holds the whole picture at full size; a picture of one bit or
// of a palette is read whole and scaled smoothly in 32-bit colour, since a
// scaled read of such a picture stays in its palette (a black-and-white one
// comes out as a coarse black dither).
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The size of Source scaled to fit Box with its aspect kept (at least 1 x 1),
// Source itself when it fits already (never enlarged); invalid when Source
// is empty.
QSize SizeToFit(QSize Source, QSize Box);

// The picture at Path scaled to fit Box (never enlarged; an invalid Box
// keeps its size), its orientation applied; null when it cannot be read.
QImage ReadPictureToFit(const QString& Path, QSize Box);
