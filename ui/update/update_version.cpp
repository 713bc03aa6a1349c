/*
 * Splits an update reply into version and address, compares dotted versions by number and decides
 * which addresses may be opened. Malformed version parts count as 0 instead of being reported.
 */
#include "ui/update/update_version.h"

#include <QUrl>

namespace {

// Keeps the low eight bits: 260 becomes 4 and 256 becomes 0. Text that is no number, or too large
// for an int, gives 0.
uint8_t PartValue(const QString& Text) {
  bool ok = false;
  const int value = Text.trimmed().toInt(&ok);
  return ok ? static_cast<uint8_t>(value & 0xFF) : 0;
}

}  // namespace

void ParseVersion(const QString& Text, TVersionParts& Parts, QString& Rest) {
  const QString text = Text.trimmed();
  Parts = {0, 0, 0, 0};
  Rest.clear();
  qsizetype start = 0;
  size_t filled = 0;
  qsizetype end = text.size();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u' ') {
      Rest = text.mid(i + 1).trimmed();
      end = i;
      break;
    }
    if (c == u'.' && i > start && filled < Parts.size()) {
      Parts[filled++] = PartValue(text.mid(start, i - start));
      start = i + 1;
    }
  }
  // The last part has no dot after it, so the loop leaves it to this line.
  if (filled < Parts.size()) Parts[filled] = PartValue(text.mid(start, end - start));
}

bool IsNewerVersion(const QString& Current, const QString& Offered) {
  if (Offered.isEmpty() || Offered == Current) return false;
  TVersionParts current, offered;
  QString rest;
  ParseVersion(Current, current, rest);
  ParseVersion(Offered, offered, rest);
  // The first differing part decides: 2.10 is newer than 2.9 because 10 > 9. Text after the space
  // does not count.
  for (size_t k = 0; k < current.size(); ++k)
    if (offered[k] != current[k]) return offered[k] > current[k];
  return false;
}

bool IsOpenableWebUrl(const QString& Url) {
  // A leading dash could be read as an option by a command-line opener.
  if (Url.isEmpty() || Url.startsWith(u'-')) return false;
  for (QChar c : Url)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace()) return false;
  const QUrl url(Url, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  // The text itself must begin with the scheme and "://": QUrl accepts
  // shorter forms ("http:host") that an opener could read otherwise.
  return (scheme == u"http" || scheme == u"https") &&
         Url.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive);
}

bool SplitUpdateReply(const QString& Reply, QString& Version, QString& DownloadUrl) {
  const qsizetype semicolon = Reply.indexOf(u';');
  if (semicolon < 0) return false;
  Version = Reply.left(semicolon);
  // Trimmed because a trailing newline would make IsOpenableWebUrl reject the address. Later
  // semicolons remain part of it.
  DownloadUrl = Reply.mid(semicolon + 1).trimmed();
  return true;
}
