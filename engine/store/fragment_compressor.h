// TFragmentCompressor: a second thread that compresses a document's text
// fragments while the indexing thread scans the same text. The indexing
// thread hands it the text once the text no longer changes (Start); the
// helper cuts it where the body scan cuts fragments (FragmentCuts) and
// deflates each fragment into its own buffer with ZCompressAppend, so that
// its bytes are those the indexing thread would make. The indexing thread
// then takes the result (Finish) and copies it into the store's memory
// itself: the helper never touches the index. Owned and called by one
// indexing thread; the helper thread lives as long as the object.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// The lengths of the fragments the body scan cuts Text into: a fragment of
// kFragmentChars ends at each separator that lies more than kFragmentChars
// past the current fragment's start, the last one holds the rest; a text of
// one character has none.
std::vector<uint32_t> FragmentCuts(std::string_view Text);

// Whether documents hand their fragments to a second thread: kAuto when the
// process may run on two processors or more (on one, the helper would only
// take turns with the indexing thread); kAlways and kNever for tests and
// measurements. Process-wide; read when a document starts.
enum class TFragmentThreadUse { kAuto, kAlways, kNever };
void SetFragmentThreadUse(TFragmentThreadUse Use);
bool FragmentThreadWanted(size_t TextLength);

class TFragmentCompressor {
 public:
  TFragmentCompressor();
  ~TFragmentCompressor();
  TFragmentCompressor(const TFragmentCompressor&) = delete;
  TFragmentCompressor& operator=(const TFragmentCompressor&) = delete;

  // Starts on Text, which must stay unchanged until Finish or Cancel.
  void Start(std::string_view Text);
  // Waits for the helper. True with the fragments' lengths, their
  // compressed sizes and bytes (one after another in Bytes[0, Used)); false
  // when a compression failed (no memory).
  bool Finish(std::vector<uint32_t>& Cuts, std::vector<uint32_t>& Sizes, const uint8_t*& Bytes,
              size_t& Used);
  // Asks the helper to stop after its current fragment and waits for it.
  void Cancel();
  // False in a process forked from the one that made the helper: the
  // helper thread is not there, and the object must not be used.
  bool InThisProcess() const;

 private:
  void Run();
  void Compress();

  // The job below is handed over under mutex_ (a std::mutex, which clang's
  // thread-safety analysis does not know; its waits need
  // std::condition_variable): the indexing thread writes it while the
  // helper is idle, the helper while has_job_ is set.
  std::mutex mutex_;
  // On the heap, so that a forked copy can leave it: the copy's condition
  // variable still counts the helper's wait, and destroying it would wait
  // for a thread that is not there.
  std::unique_ptr<std::condition_variable> cv_ = std::make_unique<std::condition_variable>();
  bool has_job_ = false;
  bool quit_ = false;
  std::string_view text_;
  std::vector<uint32_t> cuts_;
  std::vector<uint32_t> sizes_;
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  bool ok_ = false;
  std::atomic<bool> cancel_{false};
  // Set by the indexing thread between Start and Finish or Cancel.
  bool started_ = false;
  const pid_t owner_;
  std::thread thread_;
};
