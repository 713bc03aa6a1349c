/*
 * Packs document fields into two strings of limited length and takes keys back out of them.
 * StoredName and StoredTitle choose by category and pass the work to the mail, music, favourite
 * and contact builders; a contact's two strings are built together, because one may continue in
 * the other. MailKeyFromStoredName and ContactKeyFromStored rely on the exact separators and cut
 * points of those builders, so each pair must change together. First-line titles take another
 * path: FirstLineTitle feeds a scanner character by character, and Finish cuts the title from the
 * same text.
 */
#include "engine/store/stored_names.h"

#include <algorithm>
#include <cstdio>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "platform/utf8.h"

namespace {

std::string Cut(std::string_view s, size_t max) {
  return platform::CutAtCharBoundary(s, max);
}

// Start of the last character of s (s not empty); an invalid sequence counts
// byte by byte.
size_t LastCharStart(std::string_view s) {
  size_t len = 1;
  platform::DecodeUtf8Before(s, s.size(), len);
  return s.size() - len;
}

}  // namespace

std::string MakeMailTitle(bool attachment, int source, std::string_view subject) {
  // The clamp keeps both digits within '0' to '9' and the head at exactly the three bytes
  // MailSubjectOf skips.
  source = std::clamp(source, 0, 99);
  std::string title;
  title.reserve(kMailTitleHeadSize + subject.size());
  title.push_back(attachment ? kMailAttachmentMarker : kMailMessageMarker);
  title.push_back(static_cast<char>('0' + source / 10));
  title.push_back(static_cast<char>('0' + source % 10));
  title.append(subject);
  return title;
}

std::string_view MailSubjectOf(std::string_view title) {
  return title.size() <= kMailTitleHeadSize ? std::string_view() : title.substr(kMailTitleHeadSize);
}

std::string_view TrimBlanks(std::string_view s) {
  // The bytes are compared as unsigned; as signed values, UTF-8 bytes from 0x80 up would count as
  // blanks. A string of blanks ends with b equal to e and gives an empty view.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

std::string FormatDuration(int64_t milliseconds) {
  // The sign is removed in unsigned arithmetic, so even the smallest int64_t has a magnitude
  // without overflow.
  uint64_t ms = milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds)
                                 : static_cast<uint64_t>(milliseconds);
  // 90,061,000 ms leaves 3,661,000 after whole days are dropped, which prints as "1:01:01".
  ms %= 86400000u;
  const unsigned secs = static_cast<unsigned>(ms / 1000);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u:%02u:%02u", secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

std::string MailStoredName(std::string_view title, std::string_view key) {
  const size_t head = std::min(title.size(), kMailTitleHeadSize);
  std::string subject(title);
  // A 0x01 inside the subject would be taken for the start of the key.
  std::replace(subject.begin() + static_cast<std::ptrdiff_t>(head), subject.end(), kStoredSep1,
               ' ');
  // With the full three-byte head, a key of 251 bytes just fits: 3 + 1 + 251 = 255. A 24-byte key
  // leaves 230 bytes for head and subject together.
  const bool key_fits = head + 1 + key.size() <= kStoredNameMax;
  std::string name = Cut(subject, kStoredNameMax - 1 - (key_fits ? key.size() : 0));
  name.push_back(kStoredSep1);
  if (key_fits) name.append(key);
  return name;
}

std::string_view MailKeyFromStoredName(std::string_view name) {
  if (name.size() < 2) return {};
  // The search skips byte 0, because the marker of a plain message is itself 0x01. The result
  // points into name and lives no longer than its bytes.
  const size_t p = name.find(kStoredSep1, 1);
  if (p == std::string_view::npos || p < 2) return {};
  return name.substr(p + 1);
}

std::string MailStoredTitle(const TSpiderFile& doc) {
  std::string t;
  t.reserve(doc.SenderName.size() + doc.SenderAddress.size() + doc.Recipients.size() +
            doc.MailFolder.size() + 3);
  t += doc.SenderName;
  t += kStoredSep1;
  t += doc.SenderAddress;
  t += kStoredSep2;
  t += doc.Recipients;
  t += kStoredSep3;
  t += doc.MailFolder;
  // The cut takes from the end, so a long recipient list can push out the folder and even its
  // separator. Code that splits the title can't count on finding all three.
  return Cut(t, kStoredTitleMax);
}

std::string MusicStoredTitle(const TSpiderFile& doc) {
  std::string t;
  t += doc.AudioTitle;
  t += kStoredSep1;
  t += doc.AudioArtist;
  t += kStoredSep2;
  t += doc.AudioAlbum;
  t += kStoredSep3;
  t += doc.AudioGenre;
  t += kStoredSep4;
  // The duration comes last and is therefore the first part lost when the texts are long.
  t += FormatDuration(doc.Duration);
  return Cut(t, kStoredTitleMax);
}

std::string FavoriteStoredTitle(const TSpiderFile& doc, std::string_view favorites_parent_dir) {
  std::string_view path = doc.Path;
  if (doc.Format == ifIeFavorites && !favorites_parent_dir.empty() &&
      path.starts_with(favorites_parent_dir))
    path.remove_prefix(favorites_parent_dir.size());
  return Cut(path, kStoredTitleMax);
}

TContactStoredNames ContactStoredNames(const TSpiderFile& doc) {
  std::string built;
  built += doc.ContactEmail;
  built += kStoredSep1;
  built += doc.ContactBusinessPhone;
  built += kStoredSep2;
  built += doc.ContactHomePhone;
  built += kStoredSep3;
  built += doc.ContactMobilePhone;
  // The contact fields are cut before the separator and the key are added. What overflows into the
  // title is then at most the name's last character, the separator and key bytes.
  built.resize(platform::CutPointAtCharBoundary(built, kStoredNameMax));
  built += kStoredSep4;
  built += doc.Key;

  TContactStoredNames out;
  out.Title = doc.ContactName;
  out.Title += kStoredSep1;
  out.Title += doc.ContactCompany;
  out.Title += kStoredSep2;
  if (built.size() <= kStoredNameMax) {
    out.Name = std::move(built);
  } else {
    // The name keeps what fits; the title carries the rest, starting again
    // with the name's last character so that joining the two is unambiguous.
    out.Name = Cut(built, kStoredNameMax);
    // With 240 bytes of fields and a 40-byte ASCII key, built has 281 bytes. The name takes 255,
    // including 14 key bytes; the title gets 27, the repeated last character and the other 26.
    out.Title.append(std::string_view(built).substr(LastCharStart(out.Name)));
  }
  out.Title = Cut(out.Title, kStoredTitleMax);
  return out;
}

std::string ContactKeyFromStored(std::string_view name, std::string_view title) {
  auto key_of = [](std::string_view whole) {
    const size_t p4 = whole.find(kStoredSep4);
    return p4 == std::string_view::npos ? std::string() : std::string(whole.substr(p4 + 1));
  };
  // A cut keeps all but at most the 3 trailing bytes of a character. A name
  // shorter than that was built whole: no part of its key went to the title.
  if (name.size() + 3 < kStoredNameMax) return key_of(name);
  // A cut title can be as short as 117 bytes, so that length already counts as possibly cut, even
  // if the title was in fact whole.
  const bool title_may_be_cut = title.size() + 3 >= kStoredTitleMax;
  const size_t p2 = title.find(kStoredSep2);
  const std::string_view tail =
      p2 == std::string_view::npos ? std::string_view() : title.substr(p2 + 1);
  // A title that may have lost its end may have lost part or all of the
  // key's tail: a cut key could name another contact, so there is none.
  if (p2 == std::string_view::npos || title_may_be_cut) return std::string();
  // Nothing follows the separator, so nothing overflowed: the name was full or nearly so, but
  // complete.
  if (tail.empty()) return key_of(name);
  // The tail repeats the name's last character.
  const std::string_view overlap = name.substr(LastCharStart(name));
  // A tail that does not repeat the name's last character does not continue this name, so no key
  // is put together from the two.
  if (!tail.starts_with(overlap)) return std::string();
  std::string whole(name);
  whole.append(tail.substr(overlap.size()));
  return key_of(whole);
}

std::string StoredName(const TSpiderFile& doc) {
  switch (doc.Category) {
    case icMail:
      return MailStoredName(doc.Title, doc.Key);
    case icFavorites:
    case icHistory:
      return Cut(doc.Url, kStoredNameMax);
    case icContacts:
      return ContactStoredNames(doc).Name;
    default:
      return Cut(doc.Path, kStoredNameMax);
  }
}

std::string_view StoredNameSource(const TSpiderFile& doc) {
  if (IsFileLikeCategory(doc.Category)) return doc.Path;
  return {};
}

bool StoredNameTooLong(const TSpiderFile& doc) {
  // Categories without a path give an empty source and so are not too long here, however long
  // their address or key is.
  return StoredNameSource(doc).size() > kStoredNameMax;
}

std::string StoredTitle(const TSpiderFile& doc, const TIndxConfBase* conf) {
  switch (doc.Category) {
    case icMail:
      return MailStoredTitle(doc);
    case icMusic:
      return MusicStoredTitle(doc);
    case icFavorites:
      return FavoriteStoredTitle(
          doc, conf ? std::string_view(conf->FavoritesParentDir) : std::string_view());
    case icHistory:
      return Cut(doc.HistoryTitle, kStoredTitleMax);
    case icContacts:
      return ContactStoredNames(doc).Title;
    default:
      return {};
  }
}

std::string TFirstLineScanner::Finish(std::string_view text) const {
  std::string_view line;
  if (start_ != kNone && end_ != kNone) {
    // Both limits guard against a text shorter than the one that was scanned; substr throws when
    // its start lies past the end.
    line = text.substr(std::min(start_, text.size()));
    line = line.substr(0, std::min(end_ - start_, line.size()));
  } else {
    // Line ends of either platform count here.
    const size_t eol = text.find_first_of("\r\n");
    // A text that begins with a line end is taken whole, and the trim below removes that line end:
    // "\nHello" gives "Hello".
    line = (eol != std::string_view::npos && eol >= 1) ? text.substr(0, eol) : text;
  }
  // One byte more than the limit is kept until after the trim, so a single blank at either end
  // does not cost the title a character.
  line = line.substr(0, platform::CutPointAtCharBoundary(line, kStoredTitleMax + 1));
  return Cut(TrimBlanks(line), kStoredTitleMax);
}

std::string FirstLineTitle(std::string_view text) {
  TFirstLineScanner scanner;
  for (size_t i = 0; i < text.size() && !scanner.Done();) {
    // A length of 0 means "not a word character"; the plain character length then gives the step.
    // Moving by whole characters makes a multi-byte symbol count once in the scanner's run of
    // nine.
    size_t len = platform::WordCharLenAt(text, i);
    const bool word = len != 0;
    if (!word) len = platform::CharLenAt(text, i);
    scanner.Feed(i, word, static_cast<unsigned char>(text[i]));
    i += len;
  }
  return scanner.Finish(text);
}
