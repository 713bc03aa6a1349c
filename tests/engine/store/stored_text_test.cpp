// The stored texts of "_b" as written by the encoder of the fragments: every
// fragment of an indexed corpus inflates through both inflaters to its part
// of the source text; the same input gives the same files; and an index
// written by the previous encoder (libdeflate) is opened, searched and read
// back, and gives the same word lists and document table as a new one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/readback/doc_read_back.h"
#include "engine/readback/doc_view.h"
#include "engine/store/fragment_compressor.h"
#include "platform/utf8.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(DESKSEEK_FIXTURES) + "/stored_text_index";

// The texts the fixture index was made of, in its document order.
std::vector<std::string> FixtureTexts() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kFixture + "/texts")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const fs::path& p : files) texts.push_back(ReadWholeFile(p.string()));
  return texts;
}

// A small corpus: the fixture's texts, this project's README, and texts
// around the encoders' sizes (stored blocks below 64 bytes, one fragment,
// a fragment and one byte), incompressible bytes and long runs.
std::vector<std::string> Corpus() {
  std::vector<std::string> texts = FixtureTexts();
  texts.push_back(ReadWholeFile(std::string(DESKSEEK_FIXTURES) + "/../../README.md"));
  std::mt19937 rng(46);
  const std::string words[] = {"index ", "search ", "fragment\n", "stream, ", "Köln ", "мир "};
  for (size_t size : {1u, 62u, 63u, 64u, 65u, 300u, 2999u, 3000u, 3001u, 9001u, 40000u}) {
    std::string t;
    while (t.size() < size) t += words[rng() % 6];
    t.resize(size);
    texts.push_back(t);
  }
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  texts.push_back(noise);
  texts.push_back(std::string(70000, 'q') + " " + std::string(5000, '.'));
  return texts;
}

// The text a document stores: a blank for an empty one, a blank appended
// after a final word character.
std::string StoredForm(const std::string& Text) {
  if (Text.empty()) return " ";
  size_t last = Text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(Text[last]) & 0xC0) == 0x80) --last;
  return platform::WordCharLenAt(Text, last) > 0 ? Text + " " : Text;
}

// Indexes Texts as documents 1, 2, ... and saves. When a join comes is
// decided by how long the saves took, which no two runs share: a join base
// that no save reaches keeps the words of every run in the main pair.
void IndexAll(IndxFixture& F, const std::vector<std::string>& Texts) {
  SetJoinCounter(*F.indx, &TINDX::TJoinCounters::JoinBase, 1e30);
  for (size_t n = 1; n <= Texts.size(); ++n)
    ASSERT_TRUE(F.Insert(static_cast<int>(n), Texts[n - 1]));
  ASSERT_TRUE(F.Save());
}

// Each fragment of document Id as the two inflaters give it: libdeflate in
// one call and zlib step by step from a one-byte room.
struct TFragments {
  std::vector<std::string> ByLibdeflate, ByZlib;
};
TFragments Fragments(IndxFixture& F, int32_t Id) {
  TFragments out;
  TIndxDocRec rec;
  EXPECT_TRUE(F.indx->Store().ReadDocRecord(Id, rec));
  const std::string bins = ReadWholeFile(F.dir.str() + "1_b");
  EXPECT_LE(rec.BinOffset + rec.CoordBytes + rec.FragmentBytes, bins.size());
  if (rec.BinOffset + rec.CoordBytes + rec.FragmentBytes > bins.size()) return out;
  const auto* entry = reinterpret_cast<const uint8_t*>(bins.data()) + rec.BinOffset;
  const uint32_t count = rec.CoordBytes / 4;
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t from = platform::le::Get32(entry + 4 * i);
    const uint32_t to =
        i + 1 < count ? platform::le::Get32(entry + 4 * (i + 1)) : rec.FragmentBytes;
    EXPECT_LE(from, to);
    if (from > to) return out;
    const uint8_t* stream = entry + rec.CoordBytes + from;
    size_t len = 0;
    EXPECT_TRUE(ZInflateWhole(stream, to - from, rec.TextLength, buf, 256, len)) << Id << " " << i;
    out.ByLibdeflate.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
    const int64_t stepped = ZInflateSteps(stream, to - from, 1, buf, len);
    EXPECT_EQ(stepped, static_cast<int64_t>(len)) << Id << " " << i;
    out.ByZlib.emplace_back(reinterpret_cast<const char*>(buf.data()), stepped < 0 ? 0 : len);
  }
  return out;
}

// Every fragment of every document against the stored form of its text:
// fragments of 3,000 bytes but the last, each equal to its part of the text.
void ExpectFragmentsOfTexts(IndxFixture& F, const std::vector<std::string>& Texts) {
  for (size_t n = 1; n <= Texts.size(); ++n) {
    SCOPED_TRACE("document " + std::to_string(n));
    const std::string stored = StoredForm(Texts[n - 1]);
    const TFragments frags = Fragments(F, static_cast<int32_t>(n));
    if (stored.size() == 1) {
      EXPECT_TRUE(frags.ByLibdeflate.empty());
      continue;
    }
    ASSERT_FALSE(frags.ByLibdeflate.empty());
    size_t at = 0;
    for (size_t i = 0; i < frags.ByLibdeflate.size(); ++i) {
      const std::string& part = frags.ByLibdeflate[i];
      if (i + 1 < frags.ByLibdeflate.size()) {
        EXPECT_EQ(part.size(), kFragmentChars) << i;
      }
      EXPECT_EQ(part, stored.substr(at, part.size())) << i;
      EXPECT_EQ(frags.ByZlib[i], part) << i;
      at += part.size();
    }
    EXPECT_EQ(at, stored.size());
  }
}

const char* const kIndexFiles[] = {"1_b", "1_d", "1_c", "1_w", "1_sd"};

// Sets who compresses the fragments for a scope.
struct TFragmentThreadScope {
  explicit TFragmentThreadScope(TFragmentThreadUse Use) { SetFragmentThreadUse(Use); }
  ~TFragmentThreadScope() { SetFragmentThreadUse(TFragmentThreadUse::kAuto); }
};

}  // namespace

TEST(StoredText, EveryFragmentInflatesThroughBothInflatersToItsText) {
  const std::vector<std::string> texts = Corpus();
  IndxFixture f;
  IndexAll(f, texts);
  ExpectFragmentsOfTexts(f, texts);
  // Reopened, the whole-text reader gives the same texts.
  f.Reopen();
  for (size_t n = 1; n <= texts.size(); n += 3) {
    EXPECT_EQ(f.StoredText(static_cast<int32_t>(n)), StoredForm(texts[n - 1])) << n;
  }
}

// Indexing the same input twice, each time in a new engine and folder,
// gives the same bytes in every index file.
TEST(StoredText, SameInputGivesTheSameFiles) {
  const std::vector<std::string> texts = Corpus();
  IndxFixture first, second;
  IndexAll(first, texts);
  IndexAll(second, texts);
  for (const char* name : kIndexFiles) {
    const std::string a = ReadWholeFile(first.dir.str() + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == ReadWholeFile(second.dir.str() + name)) << name;
  }
}

// Fragments compressed on the helper thread while the scan goes on make
// the same files as those compressed by the scan itself: the helper cuts
// the text as the scan does, and where the scan cuts otherwise (a body that
// ends early when memory is full of words) the scan's own fragments are
// written.
TEST(StoredText, HelperThreadWritesTheSameFiles) {
  std::vector<std::string> texts = Corpus();
  std::string big;
  for (int i = 0; i < 45000; ++i) big += "z" + std::to_string(i) + "y ";
  texts.push_back(big);
  texts.push_back("after the long one");
  IndxFixture alone, helped;
  {
    TFragmentThreadScope scope(TFragmentThreadUse::kNever);
    IndexAll(alone, texts);
  }
  {
    TFragmentThreadScope scope(TFragmentThreadUse::kAlways);
    IndexAll(helped, texts);
  }
  EXPECT_TRUE(helped.Lookup("z44999y").empty());  // the body did end early
  for (const char* name : kIndexFiles) {
    EXPECT_TRUE(ReadWholeFile(alone.dir.str() + name) == ReadWholeFile(helped.dir.str() + name))
        << name;
  }
  ExpectFragmentsOfTexts(helped, texts);
  // The helper's cuts are the scan's, fragment by fragment.
  for (size_t n = 1; n + 2 <= texts.size(); ++n) {
    std::vector<uint32_t> lengths;
    for (const std::string& part : Fragments(alone, static_cast<int32_t>(n)).ByLibdeflate)
      lengths.push_back(static_cast<uint32_t>(part.size()));
    EXPECT_EQ(FragmentCuts(StoredForm(texts[n - 1])), lengths) << n;
  }
}

// A process forked after the helper thread started has no helper: its
// documents are compressed by the scan, and it ends without waiting for a
// thread that is not there.
TEST(StoredText, ForkedProcessIndexesWithoutTheHelper) {
  TFragmentThreadScope scope(TFragmentThreadUse::kAlways);
  IndxFixture f;
  ASSERT_TRUE(f.Insert(1, GeneratedText(1, 3000)));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = true;
    for (int n = 2; n <= 5 && ok; ++n) ok = f.Insert(n, GeneratedText(n, 3000));
    ok = ok && f.StoredText(5) == GeneratedText(5, 3000) + " ";
    f.indx.reset();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(f.StoredText(1), GeneratedText(1, 3000) + " ");
}

// The fixture index was written by the build that compressed fragments with
// libdeflate alone. Opened now, every document reads back whole, searches
// find what they found then, and the snippet and full text of a hit are
// those of the same texts indexed now. Indexed now, the texts give the same
// word lists and document table; only the compressed bytes may differ.
TEST(StoredText, IndexOfThePreviousEncoderReadsBackAndSearchesTheSame) {
  const std::vector<std::string> texts = FixtureTexts();
  ASSERT_EQ(texts.size(), 11u);
  IndxFixture old_index;
  old_index.indx->Store().New_Indx_Close_Files(true);
  for (const auto& e : fs::directory_iterator(kFixture + "/index")) {
    fs::copy_file(e.path(), old_index.dir.str() + e.path().filename().string(),
                  fs::copy_options::overwrite_existing);
  }
  old_index.Reopen();
  ASSERT_EQ(old_index.indx->Store().GetLastDocId(), static_cast<int32_t>(texts.size()));
  ExpectFragmentsOfTexts(old_index, texts);

  IndxFixture new_index;
  IndexAll(new_index, texts);
  for (const char* name : {"1_c", "1_w", "1_sd"}) {
    EXPECT_TRUE(ReadWholeFile(old_index.dir.str() + name) ==
                ReadWholeFile(new_index.dir.str() + name))
        << name;
  }

  for (const char* query : {"snippets", "index", "deskseek", "мир", "Köln", "zzzzzzzz"}) {
    SCOPED_TRACE(query);
    DoorSearchResult was = DoorSearch(*old_index.indx, query);
    DoorSearchResult now = DoorSearch(*new_index.indx, query);
    ASSERT_EQ(was.Result, now.Result);
    EXPECT_EQ(was.Ids, now.Ids);
    EXPECT_EQ(was.Weights, now.Weights);
    if (!was.Conn || was.Ids.empty()) continue;
    for (int32_t row = 0; row < static_cast<int32_t>(was.Ids.size()); ++row) {
      TDocView a, b;
      ASSERT_TRUE(
          New_Search_READDOCFRAGMENT_Bool(old_index.indx->SearchSide(), was.Conn.get(), row, a));
      ASSERT_TRUE(
          New_Search_READDOCFRAGMENT_Bool(new_index.indx->SearchSide(), now.Conn.get(), row, b));
      EXPECT_FALSE(a.Text.empty());
      EXPECT_EQ(a.Text, b.Text);
      EXPECT_EQ(a.SnippetStart, b.SnippetStart);
      EXPECT_EQ(a.Hits.Recs.size(), b.Hits.Recs.size());
      ASSERT_TRUE(New_Search_READDOCFULL(old_index.indx->SearchSide(), was.Conn.get(), row, a));
      ASSERT_TRUE(New_Search_READDOCFULL(new_index.indx->SearchSide(), now.Conn.get(), row, b));
      EXPECT_EQ(a.Text, StoredForm(texts[static_cast<size_t>(was.Ids[row]) - 1]));
      EXPECT_EQ(a.Text, b.Text);
      EXPECT_EQ(a.Hits.Recs.size(), b.Hits.Recs.size());
      EXPECT_FALSE(a.Hits.Recs.empty());
    }
  }
}
