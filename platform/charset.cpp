/*
 * Resolves charset labels and converts text to UTF-8 through ICU. Each public function reaches ICU
 * through the same label check, so a label refused there counts as unknown in all of them.
 * Converters are opened for one call and closed by their owning pointer, so calls share no
 * conversion state.
 */
#include "platform/charset.h"

#include <unicode/ucnv.h>

#include <memory>

namespace platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's converter names are at most 60 bytes; a longer label names nothing.
constexpr size_t kMaxLabelLength = 60;

Converter OpenConverter(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelLength) return nullptr;
  // ICU reads options after a comma ("name,version=1"); a label from a page
  // never carries options.
  if (label.find(',') != std::string_view::npos) return nullptr;
  // ucnv_open needs a zero-terminated name, which a string_view does not promise.
  std::string name(label);
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) return nullptr;
  return c;
}

}  // namespace

std::string CanonicalCharsetName(std::string_view label) {
  Converter c = OpenConverter(label);
  if (!c) return {};
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(c.get(), &err);
  return U_FAILURE(err) || !name ? std::string() : std::string(name);
}

bool IsUtf8CharsetName(std::string_view label) {
  return CanonicalCharsetName(label) == "UTF-8";
}

bool CharsetToUtf8(std::string_view label, std::string_view bytes, std::string& out) {
  Converter from = OpenConverter(label);
  if (!from) return false;
  Converter to = OpenConverter("UTF-8");
  if (!to) return false;

  std::string result;
  result.reserve(bytes.size() + bytes.size() / 2);
  UChar pivot[4096];
  // These positions outlive a round: UTF-16 units already decoded but not yet written wait in the
  // pivot for the next one.
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  char chunk[65536];
  const char* source = bytes.data();
  const char* const source_limit = bytes.data() + bytes.size();
  bool reset = true;
  UErrorCode err;
  do {
    // ICU does nothing when handed a failure code, so the overflow of the previous round must be
    // cleared.
    err = U_ZERO_ERROR;
    char* target = chunk;
    ucnv_convertEx(to.get(), from.get(), &target, chunk + sizeof chunk, &source, source_limit,
                   pivot, &pivot_source, &pivot_target, pivot + 4096, reset, true, &err);
    reset = false;
    // An overflow only means the chunk is full: 150,000 bytes of output take three rounds.
    result.append(chunk, static_cast<size_t>(target - chunk));
  } while (err == U_BUFFER_OVERFLOW_ERROR);
  if (U_FAILURE(err)) return false;
  out = std::move(result);
  return true;
}

}  // namespace platform
