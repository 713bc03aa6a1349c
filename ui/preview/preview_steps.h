// TPreviewSteps: what the preview thread asks of the pane, each call run on
// the main thread (the pane implements it; tests may record the calls).
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

#include "ui/preview/doc_to_show.h"

// The kinds of step of the preview thread.
enum TPreviewStepKind : int32_t {
  psText = 1,  // text lines: the first continues the paragraph (Para -1) or starts one, later ones
               // are new paragraphs
  psHit = 2,   // a hit's text in its style, continuing the paragraph
  psCheckpoint = 3,  // a named checkpoint
  psUnnamedCheckpoint = 4,
  psNoMenu = 5,  // the view loses its context menu
  psMenu = 6,    // the view gets its context menu
};

class TPreviewSteps {
 public:
  virtual ~TPreviewSteps() = default;
  // Prepares the view for Doc (detail panel, citations bar, empty view);
  // false stops the thread.
  virtual bool DocToShow_First(const TDocToShow& Doc) = 0;
  virtual void DocToShow_Last(bool FirstHitPlaced) = 0;
  virtual void PreviewStep(int32_t Kind, const QString& Text, int32_t Para, int32_t Style) = 0;
  // A picture (not null) or, for a null image, the no-preview message.
  virtual void PictureStep(const QImage& Thumbnail) = 0;
};
