// TQuickIni: the reader of the language table, a small INI-like text with one
// section per form. It keeps the trimmed non-empty lines that are not
// comments (";") and the section lines with their line numbers; the text is
// read from a file when one is given and exists, else from a stream.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QIODevice;

class TQuickIni {
 public:
  // Loads at once (Load): from FileName when it names an existing file,
  // otherwise from Stream (read whole from its start) when it is given.
  TQuickIni(const QString& FileName, QIODevice* Stream);
  ~TQuickIni();
  TQuickIni(const TQuickIni&) = delete;
  TQuickIni& operator=(const TQuickIni&) = delete;

  void Load();
  void Clear();

  // Line number (in Lines) of the section line [Name], compared without
  // regard to letter case; -1 when absent.
  int FindSection(const QString& Name) const;
  // Clears List and adds the lines after the section line [Name] up to the
  // next section line. A missing List is a programming error.
  void ReadSection(const QString& Name, QStringList* List) const;
  // A trimmed line that starts with "[" and ends with "]".
  static bool IsSectionLine(const QString& Line);

  // Cuts Text into the kept lines: CR, LF or CR LF end a line, a NUL ends
  // the text, lines are trimmed, empty and comment lines are dropped.
  static QStringList SplitLines(const QString& Text);

  const QStringList& Lines() const { return lines_; }

 private:
  void AddText(const QString& Text);

  QString file_name_;
  QIODevice* stream_ = nullptr;
  QStringList lines_;
  // Section lines with their numbers in lines_.
  std::vector<std::pair<QString, int>> sections_;
};
