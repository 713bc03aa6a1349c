// TFragmentCompressor: a document's fragments compressed on a second thread.
#include "engine/store/fragment_compressor.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "engine/common/zlib_buffers.h"
#include "engine/store/index_format.h"
#include "engine/words/word_char_masks.h"
#include "platform/utf8.h"

namespace {

std::atomic<TFragmentThreadUse> g_use{TFragmentThreadUse::kAuto};

// Below this length a text's compression takes about as long as waking the
// helper and waiting for it (igzip writes some 1.5 bytes a nanosecond).
constexpr size_t kHelperFromBytes = 6000;

// The growth step of the helper's output buffer, as the temp bin's.
constexpr size_t kGrowthStep = 100000;

bool TwoProcessorsUsable() {
  static const bool usable = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) >= 2;
  }();
  return usable;
}

// The first position from I (up to Limit) of a byte of 0x80 or above;
// Limit when there is none.
size_t SkipAscii(const char* P, size_t I, size_t Limit) {
  for (; I + kWordCharMaskBytes <= Limit; I += kWordCharMaskBytes) {
    const uint64_t high = WordCharMasks64(P + I).High;
    if (high != 0) return I + static_cast<size_t>(__builtin_ctzll(high));
  }
  for (; I < Limit; ++I) {
    if (static_cast<unsigned char>(P[I]) >= 0x80) return I;
  }
  return Limit;
}

// The first position from I (up to N) of a byte that is not an ASCII word
// character; N when there is none.
size_t SkipAsciiWord(const char* P, size_t I, size_t N) {
  for (; I + kWordCharMaskBytes <= N; I += kWordCharMaskBytes) {
    const uint64_t stop = ~WordCharMasks64(P + I).Word;
    if (stop != 0) return I + static_cast<size_t>(__builtin_ctzll(stop));
  }
  for (; I < N; ++I) {
    const unsigned char b = static_cast<unsigned char>(P[I]);
    if (b >= 0x80 || !platform::kAsciiWordChar[b]) return I;
  }
  return N;
}

}  // namespace

// The cuts are those of the body scan, which steps a word character at a
// time and a separator at a time and ends a fragment of kFragmentChars at
// the first separator lying more than kFragmentChars past the fragment's
// start. Every ASCII byte is a character of its own, so runs of ASCII are
// passed 64 bytes at a time: up to that point whatever they hold, past it
// up to the first ASCII separator. A byte of 0x80 or above is stepped over
// as the scan steps over its character.
std::vector<uint32_t> FragmentCuts(std::string_view Text) {
  std::vector<uint32_t> cuts;
  const size_t n = Text.size();
  const char* p = Text.data();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) {
      if (const size_t w = platform::WordCharLenAt(Text, i); w > 0) {
        i += w;
        continue;
      }
      if (i - start > kFragmentChars) {
        cuts.push_back(static_cast<uint32_t>(kFragmentChars));
        start += kFragmentChars;
      }
      i += platform::CharLenAt(Text, i);
      continue;
    }
    if (i - start <= kFragmentChars) {
      // No separator ends the fragment before start + kFragmentChars + 1.
      i = SkipAscii(p, i, std::min(n, start + kFragmentChars + 1));
      continue;
    }
    i = SkipAsciiWord(p, i, n);
    if (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
      cuts.push_back(static_cast<uint32_t>(kFragmentChars));
      start += kFragmentChars;
      ++i;
    }
  }
  if (n > 0 && start < n - 1) cuts.push_back(static_cast<uint32_t>(n - start));
  return cuts;
}

void SetFragmentThreadUse(TFragmentThreadUse Use) {
  g_use.store(Use);
}

bool FragmentThreadWanted(size_t TextLength) {
  switch (g_use.load()) {
    case TFragmentThreadUse::kAlways:
      return true;
    case TFragmentThreadUse::kNever:
      return false;
    case TFragmentThreadUse::kAuto:
      break;
  }
  return TextLength >= kHelperFromBytes && TwoProcessorsUsable();
}

TFragmentCompressor::TFragmentCompressor() : owner_(getpid()), thread_([this] { Run(); }) {}

TFragmentCompressor::~TFragmentCompressor() {
  if (!InThisProcess()) {
    // A forked copy: its helper thread does not exist here, and neither
    // its wait on the condition variable, which is left undestroyed.
    thread_.detach();
    static_cast<void>(cv_.release());
    return;
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    quit_ = true;
    cancel_.store(true);
  }
  cv_->notify_all();
  thread_.join();
}

bool TFragmentCompressor::InThisProcess() const {
  return getpid() == owner_;
}

void TFragmentCompressor::Start(std::string_view Text) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    text_ = Text;
    cancel_.store(false);
    has_job_ = true;
  }
  started_ = true;
  cv_->notify_all();
}

bool TFragmentCompressor::Finish(std::vector<uint32_t>& Cuts, std::vector<uint32_t>& Sizes,
                                 const uint8_t*& Bytes, size_t& Used) {
  std::unique_lock<std::mutex> g(mutex_);
  cv_->wait(g, [this] { return !has_job_; });
  started_ = false;
  Cuts = cuts_;
  Sizes = sizes_;
  Bytes = bytes_.data();
  Used = used_;
  return ok_;
}

void TFragmentCompressor::Cancel() {
  if (!started_) return;
  cancel_.store(true);
  std::unique_lock<std::mutex> g(mutex_);
  cv_->wait(g, [this] { return !has_job_; });
  started_ = false;
}

void TFragmentCompressor::Run() {
  std::unique_lock<std::mutex> g(mutex_);
  for (;;) {
    cv_->wait(g, [this] { return has_job_ || quit_; });
    if (quit_) return;
    g.unlock();
    Compress();
    g.lock();
    has_job_ = false;
    cv_->notify_all();
  }
}

// Runs on the helper with the job set: the indexing thread leaves the job's
// fields alone until has_job_ is cleared.
void TFragmentCompressor::Compress() {
  cuts_ = FragmentCuts(text_);
  sizes_.clear();
  used_ = 0;
  ok_ = true;
  const auto* at = reinterpret_cast<const uint8_t*>(text_.data());
  for (uint32_t count : cuts_) {
    if (cancel_.load(std::memory_order_relaxed)) {
      ok_ = false;
      return;
    }
    size_t compressed = 0;
    if (!ZCompressAppend(at, count, kGrowthStep, 1, used_, bytes_, compressed)) {
      ok_ = false;
      return;
    }
    sizes_.push_back(static_cast<uint32_t>(compressed));
    at += count;
  }
}
