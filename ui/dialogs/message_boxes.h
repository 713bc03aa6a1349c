// The program's two modal message boxes: a notice (ShowInfo) and a yes/no
// question (AskYesNo). Both are owned by the active window, so they stay in
// front of it. Main thread only.
#pragma once

#include <QString>

#include <cstdint>

// The answers of AskYesNo, as the callers compare them.
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;

// A modal box with the information icon and the button OK.
void ShowInfo(const QString& Text);

// A modal box with the question icon and the buttons Yes and No: kAnswerYes
// for Yes, kAnswerNo for No and for a box closed any other way (Escape or
// the window frame), so a dismissed question is never taken as a yes.
int32_t AskYesNo(const QString& Text);
