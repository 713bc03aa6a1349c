// The postings the inserter makes of a document's body, against a word-by-word
// model of the text: every word through TISPELL::GetWordId, at the block
// position of its first byte, in text order. The inserter takes its ids from
// a memo and adds its postings in batches; what it stores must not show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/common/indx_fields.h"
#include "platform/utf8.h"
#include "test_support/store_door.h"

namespace {

struct TModelWord {
  int32_t Id;
  uint16_t Position;
  size_t Start;  // byte offset of the word
  size_t End;    // byte offset just past it
};

// The words of a body as the indexer sees them (a blank is added after a
// final word character), with the ids and positions they must get.
std::vector<TModelWord> ModelWords(const TISPELL& ispell, std::string text, int category) {
  if (text.empty()) {
    text = " ";
  } else {
    size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80 &&
           text.size() - last < 4)
      --last;
    if (platform::WordCharLenAt(text, last) > 0) text.push_back(' ');
  }
  std::vector<TModelWord> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = platform::WordCharLenAt(text, i);
    if (len == 0) {
      i += platform::CharLenAt(text, i);
      continue;
    }
    const size_t start = i;
    while (len > 0) {
      i += len;
      len = platform::WordCharLenAt(text, i);
    }
    int kind, count;
    bool stop;
    std::string normal;
    const int32_t id = ispell.GetWordId(std::string_view(text).substr(start, i - start), 0, kind,
                                        count, stop, normal);
    if (id != 0) out.push_back({id, BodyBlockPosition(start + 1, category), start, i});
  }
  return out;
}

using TPositions = std::map<int32_t, std::vector<uint16_t>>;

TPositions ModelPositions(const std::vector<TModelWord>& words) {
  TPositions out;
  for (const TModelWord& w : words) out[w.Id].push_back(w.Position);
  return out;
}

// The positions of document Doc in the rows in memory, per word, without
// those of its name (0xFFFF) and without rows of value terms (no positions).
TPositions MemoryPositions(const TINDXMEMORY& mem, int32_t doc) {
  TPositions out;
  for (int32_t r = 0; r < mem.RowCount(); ++r) {
    const TWordRow& row = mem.Row(r);
    if (row.PosCount == 0) continue;
    const uint8_t* p = row.Data();
    int32_t at = 0;
    while (at < row.Used) {
      const int32_t id = platform::le::GetI32(p + at);
      const int32_t n = platform::le::GetI32(p + at + 4);
      at += 8;
      for (int32_t k = 0; k < n; ++k, at += 2) {
        const uint16_t pos = platform::le::Get16(p + at);
        if (id == doc && pos != 0xFFFF) out[row.WordId].push_back(pos);
      }
    }
  }
  return out;
}

// A text of every kind of word the memo and the batches must get right:
// words repeated in all cases, stop words, Cyrillic, words longer than the
// memo keeps, digits, invalid bytes, and more words than one batch holds.
std::string VariedText(int seed) {
  std::string t = "Running runners RAN the running; and THE Run-run. ";
  t += "Привет, мир! ПРИВЕТ привет машинами Ёлка при ";
  t += std::string(24, 'k') + " " + std::string(25, 'k') + " " + std::string(40, 'K') + " ";
  t += "абвгдеёжзийклмн abc123 123abc 2024 ab\xFF"
       "cd x X ";
  std::mt19937 rng(static_cast<unsigned>(seed));
  static const char* endings[] = {"", "s", "ing", "ed", "ation", "ly"};
  for (int i = 0; i < 3000; ++i) {
    const unsigned r = rng();
    if (r % 7 == 0) {
      t += (r % 2) ? "The " : "of ";
    } else {
      t += "w" + std::to_string(r % 400) + "q" + endings[(r / 7) % 6];
      t += (i % 17 == 16) ? ".\n" : " ";
    }
  }
  t += "Straße 日本語 конец";
  return t;
}

// How many fragments a body is stored in: at each separator more than 3,000
// bytes past the fragment's start, one of 3,000 bytes ends; the rest is the
// last one (none when only one character is left).
uint32_t ModelFragmentCount(std::string text) {
  if (text.empty()) text = " ";
  size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80 &&
         text.size() - last < 4)
    --last;
  if (platform::WordCharLenAt(text, last) > 0) text.push_back(' ');
  uint32_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = platform::WordCharLenAt(text, i);
    if (len > 0) {
      i += len;
      continue;
    }
    if (i - start > kFragmentChars) {
      ++count;
      start += kFragmentChars;
    }
    i += platform::CharLenAt(text, i);
  }
  return start < text.size() - 1 ? count + 1 : count;
}

// Checks document Doc, inserted from Text, against the word-by-word model:
// its postings in memory and the last position of its record.
void ExpectModelDocument(IndxFixture& f, const TISPELL& ispell, const std::string& text,
                         int32_t doc) {
  const std::vector<TModelWord> words = ModelWords(ispell, text, icDocuments);
  EXPECT_EQ(MemoryPositions(f.indx->Store().GetMemory(), doc), ModelPositions(words))
      << "document " << doc;
  TIndxDocRec rec;
  EXPECT_TRUE(f.indx->Store().ReadDocRecord(doc, rec)) << doc;
  EXPECT_EQ(rec.LastBlock, words.empty() ? 0 : words.back().Position) << doc;
}

std::string StopWordFolder(const TempDir& dir) {
  const std::filesystem::path folder = dir.path() / "ispell";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "ispell.txt") << "en\nru\n";
  std::ofstream(folder / "stopwords.en") << "the\nand\nof\nrunning\n";
  std::ofstream(folder / "stopwords.ru") << "при\n";
  return folder.string();
}

}  // namespace

TEST(BodyPostings, EveryWordGetsTheIdAndPositionOfTheModel) {
  IndxFixture f;
  TempDir ispell_dir;
  f.indx->Store().GetIspell().Init(StopWordFolder(ispell_dir));
  const TISPELL& ispell = f.indx->Store().GetIspell();
  std::vector<std::string> texts;
  for (int n = 1; n <= 4; ++n) texts.push_back(VariedText(n));
  texts.push_back("single");
  texts.push_back("");
  texts.push_back("  ,,  ");
  for (size_t d = 0; d < texts.size(); ++d) {
    ASSERT_TRUE(f.Insert(static_cast<int>(d + 1), texts[d])) << d;
  }
  for (size_t d = 0; d < texts.size(); ++d)
    ExpectModelDocument(f, ispell, texts[d], static_cast<int32_t>(d + 1));
  // A stop word keeps its own id.
  EXPECT_EQ(f.Lookup("running"), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_NE(f.WordId("running"), f.WordId("run"));
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(f.StoredText(2), texts[1] + " ");  // a blank follows a final word character
  EXPECT_EQ(f.Lookup("Ёлка"), (std::vector<int32_t>{1, 2, 3, 4}));
}

// The body scan takes 64 bytes at a time from masks once the title is found,
// and character by character near a fragment's end, at bytes of multi-byte
// characters and while the title is looked for. Every way in and out of a
// chunk: words and separators at each offset around the chunk's edges
// (shifted by 0 to 130 bytes), texts ending on and beside an edge and in the
// middle of a word, a multi-byte character (a word character or not) at the
// first, the last and each other lane, invalid bytes, every kind of
// separator, and words across the fragments' ends of 3,000 bytes.
TEST(BodyPostings, TheScanByChunksFindsTheWordsOfTheModel) {
  using namespace std::string_literals;
  std::vector<std::string> texts;
  const std::string kinds[] = {
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu ",
      "x,y.z;a:b!c?d(e)f[g]h{i}j<k>l/m\\n|o-p_q+r=s*t&u^v%w$x#y@z~a`b'c\"d ",
      "tab\there\nnew\rline\x01"
      "ctl\x7F"
      "del\0nul end "s,
      "Köln Straße «quoted» naïve café ε λ мир Привет 日本語 x\xC2\xA0y ",
      "bad\xFF"
      "byte \xC3 cut \xE2\x82 two3 4four 56789 A1B2C3 ",
      "wordacrossaboundarywordacrossaboundarywordacrossaboundaryandmore ",
  };
  for (size_t shift = 0; shift <= 130; ++shift) {
    const std::string& kind = kinds[shift % std::size(kinds)];
    texts.push_back("Title\n" + std::string(shift, shift % 2 ? ' ' : 'w') + " " + kind + kind);
  }
  for (size_t length = 56; length <= 136; ++length) {
    std::string t = "Title\n";
    while (t.size() < length) t += "ab cde fghij ";
    t.resize(length);  // ends in a word, on a blank, or one byte into the next chunk
    texts.push_back(t);
  }
  for (size_t lane = 0; lane < 64; ++lane) {
    std::string t = "Title\n" + std::string(200, 'a');
    for (size_t k = 6 + lane; k + 2 < t.size(); k += 67) {
      t.replace(k, 2, (k % 2) ? "é" : "«");
      if (k % 5 == 0) t[k + 3] = ' ';
    }
    texts.push_back(t);
  }
  std::string fragments = "Title\n";
  for (int n = 0; fragments.size() < 12000; ++n) {
    fragments += "w" + std::to_string(n) + (n % 9 == 0 ? " \n" : " ");
    if (n % 500 == 0) fragments += std::string(3100, 'L') + " ";
  }
  texts.push_back(fragments);
  // Texts that end just past one fragment, their last separators in the
  // last chunk or just after it, for each alignment of the chunks.
  for (size_t pad = 0; pad < 64; ++pad) {
    for (size_t length = 3001; length <= 3012; ++length) {
      std::string t = "Title" + std::string(pad, 'p') + "\n";
      while (t.size() < length) t += " ab";
      t.resize(length);
      t.back() = '.';
      texts.push_back(t);
    }
  }
  texts.push_back("no title line here, all on one line " + kinds[3] + kinds[0] + kinds[1]);
  texts.push_back("Title\n" + kinds[0] + "endsmidword");

  IndxFixture f;
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e30);
  const TISPELL& ispell = f.indx->Store().GetIspell();
  // Each document is checked as soon as it is in: memory is written out
  // now and then over so many documents, and an insertion keeps its own
  // postings in memory when it writes the others out.
  for (size_t d = 0; d < texts.size(); ++d) {
    ASSERT_TRUE(f.Insert(static_cast<int>(d + 1), texts[d])) << d;
    ExpectModelDocument(f, ispell, texts[d], static_cast<int32_t>(d + 1));
    TIndxDocRec rec;
    ASSERT_TRUE(f.indx->Store().ReadDocRecord(static_cast<int32_t>(d + 1), rec));
    EXPECT_EQ(rec.CoordBytes / 4, ModelFragmentCount(texts[d])) << d;
  }
  ASSERT_TRUE(f.Save());
  for (size_t d = 0; d < texts.size(); ++d) {
    std::string stored = f.StoredText(static_cast<int32_t>(d + 1));
    EXPECT_EQ(stored.substr(0, texts[d].size()), texts[d]) << d;
  }
}

TEST(BodyPostings, WordsPastThePositionCapShareTheCap) {
  IndxFixture f;
  const uint16_t cap = BodyPositionLimit(icDocuments);
  std::string text = "early words here ";
  text += std::string(static_cast<size_t>(cap) * 100 + 500 - text.size(), ' ');
  text += "late late words after the cap";
  ASSERT_TRUE(f.Insert(1, text));
  const std::vector<TModelWord> words = ModelWords(f.indx->Store().GetIspell(), text, icDocuments);
  ASSERT_EQ(words.back().Position, cap);
  EXPECT_EQ(MemoryPositions(f.indx->Store().GetMemory(), 1), ModelPositions(words));
  TIndxDocRec rec;
  ASSERT_TRUE(f.indx->Store().ReadDocRecord(1, rec));
  EXPECT_EQ(rec.LastBlock, cap);
}

TEST(BodyPostings, MemoryFullInTheMiddleOfADocumentKeepsEveryPosting) {
  IndxFixture f;
  // Document 1 takes 30,000 rows; document 2 fills the 40,000 rows in its
  // middle, so the words are written out while it is being inserted.
  std::string one, two;
  for (int i = 0; i < 30000; ++i) one += "a" + std::to_string(i) + "y ";
  two = VariedText(7);
  for (int i = 0; i < 20000; ++i) {
    two += "b" + std::to_string(i) + "y ";
    if (i % 50 == 0) two += "shared a7y b3y ";
  }
  two += VariedText(8);
  ASSERT_TRUE(f.Insert(1, one));
  ASSERT_TRUE(f.Insert(2, two));
  ASSERT_GE(f.indx->Store().GetJoinCounters().hist_count, 1);
  ASSERT_TRUE(f.Insert(3, VariedText(9)));
  const TISPELL& ispell = f.indx->Store().GetIspell();
  const std::vector<TModelWord> words2 = ModelWords(ispell, two, icDocuments);
  // Document 2 was being inserted when memory was written out: all its
  // postings stay in memory, in order.
  EXPECT_EQ(MemoryPositions(f.indx->Store().GetMemory(), 2), ModelPositions(words2));

  std::map<int32_t, std::vector<int32_t>> want;
  const std::string* texts[] = {&one, &two};
  for (int d = 0; d < 3; ++d) {
    const std::string text = d < 2 ? *texts[d] : VariedText(9);
    std::set<int32_t> ids;
    for (const TModelWord& w : ModelWords(ispell, text, icDocuments)) ids.insert(w.Id);
    for (int32_t id : ids) want[id].push_back(d + 1);
  }
  for (int pass = 0; pass < 2; ++pass) {
    size_t checked = 0;
    for (const auto& [id, docs] : want) {
      if (checked++ % 7 != 0 && docs.size() == 1) continue;  // a sample of the single ones
      std::vector<int32_t> got;
      f.indx->Store().ReadWordDocIds(id, got);
      ASSERT_EQ(got, docs) << "word id " << id << " pass " << pass;
    }
    ASSERT_TRUE(f.Save());
    f.Reopen();
  }
}

TEST(BodyPostings, ADocumentLargerThanMemoryEndsAtTheWordThatDidNotFit) {
  IndxFixture f;
  std::string big;
  for (int i = 0; i < 45000; ++i) big += "z" + std::to_string(i) + "y" + (i % 9 ? " " : ",\n");
  ASSERT_TRUE(f.Insert(1, big));
  const std::vector<TModelWord> words = ModelWords(f.indx->Store().GetIspell(), big, icDocuments);
  // The words found are those before the first one not found.
  size_t first_missing = words.size();
  for (size_t k = 0; k < words.size(); ++k) {
    std::vector<int32_t> got;
    f.indx->Store().ReadWordDocIds(words[k].Id, got);
    if (got.empty()) {
      first_missing = k;
      break;
    }
  }
  ASSERT_GT(first_missing, 30000u);
  ASSERT_LT(first_missing, words.size());
  for (size_t k = first_missing; k < words.size(); k += 97) {
    std::vector<int32_t> got;
    f.indx->Store().ReadWordDocIds(words[k].Id, got);
    EXPECT_TRUE(got.empty()) << k;
  }
  // The record's last block is the position of that word, and the text is
  // cut in fragments up to it, the rest in one fragment.
  TIndxDocRec rec;
  ASSERT_TRUE(f.indx->Store().ReadDocRecord(1, rec));
  EXPECT_EQ(rec.LastBlock, words[first_missing].Position);
  const size_t stop_at = words[first_missing].End;  // the blank after the word
  size_t frag_start = 0, fragments = 0;
  for (size_t i = 0; i <= stop_at; ++i) {
    if (platform::WordCharLenAt(big, i) == 0 && i - frag_start > kFragmentChars) {
      ++fragments;
      frag_start += kFragmentChars;
    }
  }
  ++fragments;
  EXPECT_EQ(rec.CoordBytes, 4 * fragments);
  EXPECT_EQ(f.StoredText(1), big);
}
