// CenterControl: places a window in the middle of its screen. Each half is an
// integer division rounding toward zero, so a 300 x 201 window on a
// 1,024 x 768 screen lands at 362, 284. Main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner that centres a window of Size on Screen.
QPoint CenteredTopLeft(const QRect& Screen, const QSize& Size);

// Moves Control (a top-level window) to the centre of its screen, the
// primary screen when it has none yet.
void CenterControl(QWidget& Control);
