/*
 * Reads an INI-style text once, at construction, into a flat list of trimmed lines plus an index
 * of section headers. ReadSection finds a header through the index and copies the lines after it
 * up to the next header. Lines are kept whole; splitting key from value is left to the caller.
 */
#include "ui/lang/quick_ini.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

TQuickIni::TQuickIni(const QString& FileName, QIODevice* Stream)
    : file_name_(FileName), stream_(Stream) {
  Load();
}

TQuickIni::~TQuickIni() {
  Clear();
}

void TQuickIni::Clear() {
  lines_.clear();
  sections_.clear();
}

// Text after a NUL is dropped, as are blank lines and those starting with ";". CR, LF and CR LF
// each end a line: "a\r\n;x\nb" gives "a" and "b".
QStringList TQuickIni::SplitLines(const QString& Text) {
  QStringList out;
  QString text = Text;
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);
  qsizetype start = 0;
  const qsizetype n = text.size();
  auto keep = [&out](QString Line) {
    Line = Line.trimmed();
    if (Line.isEmpty() || Line.startsWith(u';')) return;
    out.append(Line);
  };
  for (qsizetype k = 0; k < n; ++k) {
    const QChar c = text.at(k);
    if (c != u'\r' && c != u'\n') continue;
    keep(text.mid(start, k - start));
    if (c == u'\r' && k + 1 < n && text.at(k + 1) == u'\n') ++k;
    start = k + 1;
  }
  if (start < n) keep(text.mid(start));
  return out;
}

void TQuickIni::AddText(const QString& Text) {
  for (const QString& line : SplitLines(Text)) {
    // Taken before the append, so the number is the header's own index in lines_.
    if (IsSectionLine(line)) sections_.emplace_back(line, static_cast<int>(lines_.size()));
    lines_.append(line);
  }
}

void TQuickIni::Load() {
  Clear();
  if (!file_name_.isEmpty() && QFileInfo(file_name_).isFile()) {
    QFile file(file_name_);
    if (file.open(QIODevice::ReadOnly)) {
      AddText(QString::fromUtf8(file.readAll()));
      return;
    }
  }
  // Reached also when the file is missing or cannot be opened.
  if (stream_) {
    if (!stream_->isOpen() && !stream_->open(QIODevice::ReadOnly)) return;
    // Rewinds, so a stream already read from still yields its whole text.
    stream_->seek(0);
    AddText(QString::fromUtf8(stream_->readAll()));
  }
}

bool TQuickIni::IsSectionLine(const QString& Line) {
  const QString t = Line.trimmed();
  return t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']');
}

int TQuickIni::FindSection(const QString& Name) const {
  const QString wanted = u'[' + Name + u']';
  // With duplicate headers the first wins, and lines under later ones are not returned.
  for (const auto& [line, number] : sections_)
    if (line.compare(wanted, Qt::CaseInsensitive) == 0) return number;
  return -1;
}

void TQuickIni::ReadSection(const QString& Name, QStringList* List) const {
  Q_ASSERT_X(List != nullptr, "TQuickIni::ReadSection", "The parameter Strings is unassigned!");
  if (!List) return;
  List->clear();
  const int first = FindSection(Name);
  if (first < 0) return;
  for (qsizetype k = first + 1; k < lines_.size(); ++k) {
    const QString& line = lines_.at(k);
    if (IsSectionLine(line)) break;
    if (!line.isEmpty()) List->append(line);
  }
}
