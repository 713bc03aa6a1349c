// librtfplain.so throughput (MB/s of RTF read): a generated document of about
// 32 MB in the shape word processors write (paragraphs with formatting
// words, bold and italic groups, \uN characters with hex fallbacks, Cyrillic
// hex escapes, skipped destinations and tables), converted through the
// library's export as the program calls it. Run once with no stop event and
// once with the stop event present and signalled (the reader polls it per
// input byte).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/named_event.h"

namespace {

using ConvertFn = int32_t (*)(const char*, const char*);

// Whole blocks are appended until the size reaches target_bytes, so the result ends somewhat above
// the target and never in the middle of a group. The last "}" closes the "{\rtf1" group opened in
// the header.
std::string MakeDocument(size_t target_bytes) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fswiss\\fcharset204 Arial "
      "Cyr;}}{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
      "{\\stylesheet{\\s0 Normal;}}{\\*\\generator bench;}{\\info{\\title Bench}}\n";
  const char* paragraph =
      "\\pard\\plain \\s0\\ql\\widctlpar\\f0\\fs24 The quick brown fox {\\b jumps} over the "
      "{\\i lazy} dog; caf\\u233\\'e9 na\\u239\\'efve \\ldblquote quoted\\rdblquote  text "
      "with an em dash\\emdash and more words to index in this sentence.\\par\n"
      "\\pard\\plain \\f1\\fs24 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0! "
      "{\\*\\bkmkstart b1}{\\*\\bkmkend b1}\\u1055\\'3f\\u1088\\'3f\\u1080\\'3f\\par\n";
  const char* table_row =
      "\\trowd\\trgaph108\\cellx3000\\cellx6000\\pard\\intbl\\plain Name {\\b cell}\\cell"
      "\\pard\\intbl\\plain Value \\u8364\\'80 12.50\\cell\\row\n";
  int n = 0;
  while (rtf.size() < target_bytes) {
    rtf += paragraph;
    // Five rows follow the 10th, 20th, 30th block and so on, and \pard then resets the paragraph
    // out of the table.
    if (++n % 10 == 0) {
      for (int r = 0; r < 5; ++r) rtf += table_row;
      rtf += "\\pard\\plain After the table.\\par\n";
    }
  }
  rtf += "}\n";
  return rtf;
}

class Fixture {
 public:
  Fixture() {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/rtfplain-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    dir_ = folder;
    input_ = dir_ + "/big.rtf";
    output_ = dir_ + "/big.txt";
    std::string doc = MakeDocument(32u << 20);
    size_ = doc.size();
    FILE* f = fopen(input_.c_str(), "wb");
    // A short write ends the process, as a truncated input would give a wrong throughput.
    if (!f || fwrite(doc.data(), 1, doc.size(), f) != doc.size()) abort();
    fclose(f);
    // RTLD_NOW resolves the library's symbols here, not lazily during the first timed conversion.
    // If the library or the export is missing, convert_ stays null and Ready() reports it.
    handle_ = dlopen(DESKSEEK_BIN_DIR "/librtfplain.so", RTLD_NOW | RTLD_LOCAL);
    if (handle_) convert_ = reinterpret_cast<ConvertFn>(dlsym(handle_, "_convertrtftotext$8"));
  }
  ~Fixture() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Ready() const { return convert_ != nullptr; }
  // Call only when Ready() is true; the pointer is not checked here.
  void Convert() const { convert_(input_.c_str(), output_.c_str()); }
  size_t size() const { return size_; }
  uintmax_t OutputSize() const { return std::filesystem::file_size(output_); }

 private:
  std::string dir_, input_, output_;
  size_t size_ = 0;
  void* handle_ = nullptr;
  ConvertFn convert_ = nullptr;
};

// Built on the first call and shared by both benchmarks, so generating and writing the input stays
// outside the timed loops.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void RunConversion(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.Ready()) {
    state.SkipWithError("librtfplain.so not found in the install folder");
    return;
  }
  for (auto _ : state) f.Convert();
  // Counts input bytes, so the rate is RTF read and not text written.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.size()));
  state.counters["input_MB"] = static_cast<double>(f.size()) / (1 << 20);
  state.counters["output_MB"] = static_cast<double>(f.OutputSize()) / (1 << 20);
}

void BM_RtfToTextNoStopEvent(benchmark::State& state) {
  RunConversion(state);
}
BENCHMARK(BM_RtfToTextNoStopEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtfToTextStopEventSignalled(benchmark::State& state) {
  // Held in a local so that the event exists through the whole timed loop and is released on
  // return.
  platform::NamedEvent run = platform::NamedEvent::Create("zelmar_indx_thread_state", true, true);
  RunConversion(state);
}
BENCHMARK(BM_RtfToTextStopEventSignalled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
