#include "engine/words/ispell.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/common/crc_32.h"
#include "engine/common/path_helpers.h"
#include "engine/words/porter_stem.h"
#include "platform/file_handle.h"
#include "platform/utf8.h"

namespace {

constexpr char32_t kCyrO = 0x043E;  // о
constexpr char32_t kCyrM = 0x043C;  // м
constexpr char32_t kCyrU = 0x0443;  // у
constexpr char32_t kCyrG = 0x0433;  // г
constexpr char32_t kCyrJ = 0x0439;  // й

// The Cyrillic vowels: і є ї а е и о у ы э ю я (ё is not one).
inline bool IsCyrillicVowel(char32_t c) {
  switch (c) {
    case 0x0456:  // і
    case 0x0454:  // є
    case 0x0457:  // ї
    case 0x0430:  // а
    case 0x0435:  // е
    case 0x0438:  // и
    case 0x043E:  // о
    case 0x0443:  // у
    case 0x044B:  // ы
    case 0x044D:  // э
    case 0x044E:  // ю
    case 0x044F:  // я
      return true;
    default:
      return false;
  }
}

inline bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length-keeping Unicode lowering of a word (platform::LowerKeepLength).
// A word of ASCII bytes alone, nearly every Latin word, takes one flat pass
// that lowers A-Z and notes whether any byte is above 0x7F; only a word that
// holds one decodes its characters.
inline void LowerWordInPlace(std::string& s) {
  unsigned char seen = 0;
  for (char& ch : s) {
    const unsigned char b = static_cast<unsigned char>(ch);
    seen |= b;
    ch = static_cast<char>(static_cast<unsigned>(b - 'A') < 26u ? b + 32 : b);
  }
  if (seen & 0x80) platform::LowerKeepLengthInPlace(s.data(), s.size());
}

// "ого" or "ому" for the last three characters c3 c2 c1.
inline bool IsOgoOmu(char32_t c3, char32_t c2, char32_t c1) {
  return c3 == kCyrO && ((c2 == kCyrG && c1 == kCyrO) || (c2 == kCyrM && c1 == kCyrU));
}

// The stop-word id of a line or a word: StringCrc32 of its first 32 bytes
// (cut at a character boundary), lower-cased.
int32_t StopWordId(std::string_view word) {
  char buffer[TISPELL::kStopWordBytes];
  const size_t n = platform::CutPointAtCharBoundary(word, TISPELL::kStopWordBytes);
  std::memcpy(buffer, word.data(), n);
  platform::LowerKeepLengthInPlace(buffer, n);
  return static_cast<int32_t>(StringCrc32(std::string_view(buffer, n)));
}

// Blanks and control characters at both ends removed.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Reads a file line by line (LF or CR LF; a last line without a line end
// counts, a final line end does not start another line). Each line goes to
// on_line, which returns false to stop reading.
enum class ReadLinesResult { kDone, kStopped, kCannotOpen, kReadError };

template <typename OnLine>
ReadLinesResult ReadLines(const std::string& path, OnLine on_line) {
  platform::FileHandle file = platform::FileHandle::Open(path, O_RDONLY);
  if (!file.Valid()) return ReadLinesResult::kCannotOpen;
  std::string pending;
  char chunk[16384];
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return on_line(line);
  };
  while (true) {
    const int64_t got = file.Read(chunk, sizeof chunk);
    if (got < 0) return ReadLinesResult::kReadError;
    if (got == 0) break;
    std::string_view data(chunk, static_cast<size_t>(got));
    while (!data.empty()) {
      const size_t lf = data.find('\n');
      if (lf == std::string_view::npos) {
        pending.append(data);
        break;
      }
      bool go_on;
      if (pending.empty()) {
        go_on = emit(data.substr(0, lf));
      } else {
        pending.append(data.substr(0, lf));
        go_on = emit(pending);
        pending.clear();
      }
      if (!go_on) return ReadLinesResult::kStopped;
      data.remove_prefix(lf + 1);
    }
  }
  if (!pending.empty() && !emit(pending)) return ReadLinesResult::kStopped;
  return ReadLinesResult::kDone;
}

// The source of TISPELL generations, shared by all objects.
std::atomic<uint64_t> g_next_generation{1};

}  // namespace

TISPELL::TISPELL() : generation_(g_next_generation.fetch_add(1, std::memory_order_relaxed)) {
  for (int f = 0; f < kIndxFieldCount; ++f) {
    field_seeds_[f] = f == 0 ? 0 : StringCrc32Update(StringCrc32(GetFieldTagName(f)), ":");
  }
}

void TISPELL::Clear() {
  for (std::string& code : languages_) code.clear();
  language_count_ = 0;
  slots_.clear();
  slots_.shrink_to_fit();
  stop_count_ = 0;
  min_stop_id_ = 0;
  max_stop_id_ = 0;
}

void TISPELL::Init(const std::string& folder) {
  Clear();
  generation_ = g_next_generation.fetch_add(1, std::memory_order_relaxed);
  folder_ = AddTrailingBackslash(folder);

  const ReadLinesResult list = ReadLines(folder_ + "ispell.txt", [this](std::string_view line) {
    std::string& code = languages_[language_count_++];
    code = platform::CutAtCharBoundary(line, kLanguageCodeBytes);
    platform::LowerKeepLengthInPlace(code.data(), code.size());
    return language_count_ < kMaxLanguages;
  });
  if (list == ReadLinesResult::kCannotOpen || list == ReadLinesResult::kReadError) {
    // The list could not be read: no languages, no stop words.
    for (std::string& code : languages_) code.clear();
    language_count_ = 0;
    return;
  }

  std::vector<int32_t> ids;
  for (int i = 0; i < language_count_; ++i) {
    if (LoadStopWords(languages_[i], ids) == LoadResult::kFull) break;
  }
  if (ids.empty()) return;

  std::sort(ids.begin(), ids.end());
  min_stop_id_ = ids.front();
  max_stop_id_ = ids.back();
  slots_.assign(ids.size() * kSlotsPerStopId, -1);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0 && ids[i] == ids[i - 1]) continue;
    if (!AddStopId(ids[i])) break;
    ++stop_count_;
  }
}

TISPELL::LoadResult TISPELL::LoadStopWords(const std::string& code, std::vector<int32_t>& ids) {
  // The id buffer is accounted in steps of 50 entries up to a capacity of
  // 1,000 and counts as full with one entry left, so at most 999 ids are
  // read over all files; then reading stops for good.
  bool full = false;
  const ReadLinesResult result =
      ReadLines(folder_ + "stopwords." + code, [&](std::string_view raw) {
        std::string_view line = Trim(raw);
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos) line = line.substr(0, tab);
        ids.push_back(StopWordId(line));
        if (ids.size() >= kMaxStopIds) {
          full = true;
          return false;
        }
        return true;
      });
  switch (result) {
    case ReadLinesResult::kCannotOpen:
      return LoadResult::kSkipped;
    case ReadLinesResult::kReadError:
      ids.clear();
      return LoadResult::kReadError;
    default:
      return full ? LoadResult::kFull : LoadResult::kRead;
  }
}

bool TISPELL::AddStopId(int32_t id) {
  const size_t n = slots_.size();
  const size_t home = (static_cast<uint32_t>(id) + 0x80000000u) % n;
  size_t i = home;
  do {
    if (slots_[i] == -1) {
      slots_[i] = id;
      return true;
    }
    if (++i == n) i = 0;
  } while (i != home);
  return false;
}

bool TISPELL::IsStopWord(std::string_view word) const {
  if (stop_count_ == 0) return false;
  const int32_t k = StopWordId(word);
  if (k < min_stop_id_ || k > max_stop_id_) return false;
  const size_t n = slots_.size();
  const size_t home = (static_cast<uint32_t>(k) + 0x80000000u) % n;
  const int32_t at_home = slots_[home];
  if (at_home == k) return true;
  // An empty home slot, or a larger id there: k was never inserted (every
  // id away from its home slot is larger than the one in its home slot).
  if (at_home == -1 || at_home > k) return false;
  for (size_t i = home + 1 == n ? 0 : home + 1; i != home; i = i + 1 == n ? 0 : i + 1) {
    if (slots_[i] == k) return true;
    if (slots_[i] == -1) return false;
  }
  return false;
}

void TISPELL::NormaliseLowered(int kind, bool& stop, std::string& normal_form) const {
  stop = false;
  if (IsStopWord(normal_form)) {
    stop = true;
    return;
  }
  if (kind == kWordKindLatin) {
    normal_form.resize(PorterStemInPlace(normal_form.data(), normal_form.size()));
    if (IsStopWord(normal_form)) normal_form.push_back('\x01');
  } else {
    normal_form.resize(CyrillicStemLength(normal_form));
  }
}

void TISPELL::GetNormalForm(std::string_view word, bool lowered, int kind, int& count, bool& stop,
                            std::string& normal_form) const {
  count = 1;
  normal_form.assign(word.data(), word.size());
  if (!lowered) platform::LowerKeepLengthInPlace(normal_form.data(), normal_form.size());
  NormaliseLowered(kind, stop, normal_form);
}

int32_t TISPELL::GetWordId(std::string_view word, int field, int& kind, int& count, bool& stop,
                           std::string& normal_form) const {
  kind = !word.empty() && IsAsciiLetter(word.back()) ? kWordKindLatin : kWordKindOther;
  count = 1;
  normal_form.assign(word.data(), word.size());
  LowerWordInPlace(normal_form);
  NormaliseLowered(kind, stop, normal_form);
  if (field == 0) return static_cast<int32_t>(StringCrc32(normal_form));
  if (field < 0 || field >= kIndxFieldCount) return 0;
  return static_cast<int32_t>(StringCrc32Update(field_seeds_[field], normal_form));
}

size_t TISPELL::CyrillicStemLength(std::string_view word) {
  const size_t n = word.size();
  if (n == 0) return 0;
  // The last three characters c1 (last), c2, c3 and where each begins; the
  // word must have a fourth character before them.
  size_t len;
  const char32_t c1 = platform::DecodeUtf8Before(word, n, len);
  const size_t e1 = n - len;
  if (e1 == 0) return n;
  const char32_t c2 = platform::DecodeUtf8Before(word, e1, len);
  const size_t e2 = e1 - len;
  if (e2 == 0) return n;
  const char32_t c3 = platform::DecodeUtf8Before(word, e2, len);
  const size_t e3 = e2 - len;
  if (e3 == 0) return n;

  if (IsOgoOmu(c3, c2, c1)) return e3;
  if (IsCyrillicVowel(c1)) return IsCyrillicVowel(c2) ? e2 : e1;
  if ((c1 == kCyrM || c1 == kCyrJ) && IsCyrillicVowel(c2)) return e2;
  return n;
}

std::string TISPELL::CutCyrillicEnding(std::string_view word) {
  return std::string(word.substr(0, CyrillicStemLength(word)));
}

bool TISPELL::EndingMatches(std::string_view /*query_word*/, int kind, size_t matched, size_t start,
                            size_t query_length, std::string_view text) {
  if (kind == kWordKindLatin || matched <= query_length) return true;
  if (start < 1 || start - 1 > text.size() || matched > text.size() - (start - 1)) return false;
  const std::string_view span = text.substr(start - 1, matched);

  size_t extra = 0;
  for (size_t i = query_length; i < span.size(); i += platform::CharLenAt(span, i)) {
    if (++extra > 3) return false;
  }
  size_t len;
  const char32_t c1 = platform::DecodeUtf8Before(span, span.size(), len);
  switch (extra) {
    case 1:
      return IsCyrillicVowel(c1);
    case 2:
      return IsCyrillicVowel(c1) || c1 == kCyrG || c1 == kCyrJ || c1 == kCyrM;
    case 3: {
      const size_t e1 = span.size() - len;
      if (e1 == 0) return false;
      const char32_t c2 = platform::DecodeUtf8Before(span, e1, len);
      const size_t e2 = e1 - len;
      if (e2 == 0) return false;
      const char32_t c3 = platform::DecodeUtf8Before(span, e2, len);
      return IsOgoOmu(c3, c2, c1);
    }
    default:
      return false;
  }
}
