// The settings dialog's image list, which it hands to the folder chooser:
// the check box on a folder (unchecked and checked), the computer, the
// network and a network container (a server). Drawn here, 16 x 16, so they
// look the same on every desktop and on the offscreen platform.
#pragma once

#include <QIcon>

#include <vector>

// Indexes into the list.
inline constexpr int kImageUnchecked = 0;
inline constexpr int kImageChecked = 1;
inline constexpr int kImageComputer = 2;
inline constexpr int kImageNetwork = 6;
inline constexpr int kImageContainer = 7;

// The eight images (3 to 5 repeat the unchecked folder). Needs a
// QGuiApplication.
std::vector<QIcon> MakeOptionsImages();
