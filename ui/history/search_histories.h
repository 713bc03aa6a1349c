// The main window's search histories: every TRegComboBox of a form keeps its
// history under "\Software\ZELMAR\ZELMAR Quarrix\Search History\" followed
// by its object name (current user). The histories are read when the form
// starts, saved before each search when the user wants search terms
// remembered, and cleared all at once from the settings dialog.
#pragma once

class QWidget;

inline constexpr const char* kSearchHistoryKey =
    "\\Software\\ZELMAR\\ZELMAR Quarrix\\Search History";

// Remembers Form for ClearSearchHistory and ties each of its boxes to its
// key: current user, text emptied, the items read, completion after 1 ms
// without regard to letter case, at most 100 items written.
void InitSearchHistories(QWidget* Form);

// When Remember: remembers Form and adds each box's text to its history.
void SaveSearchHistories(bool Remember, QWidget* Form);

// Deletes every history from the registry and empties the lists of the
// remembered form's boxes (their texts stay).
void ClearSearchHistory();
