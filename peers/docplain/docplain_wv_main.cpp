// docplain-wv: the helper program of libdocplain.so. Reads a Word document
// from standard input (a regular file) with libwv and writes its text, UTF-8,
// to standard output. Exit status 0 when the whole text was written; 1 when
// the input is not a Word document libwv can read, 2 when it is encrypted,
// 3 when writing failed. libwv may also end the process itself (exit, abort,
// a crash) on a malformed document; the library treats every non-zero end
// as a failed conversion.
#include <stdio.h>
#include <wv.h>

#include <cstdint>

#include "peers/converter_common/helper_limits.h"
#include "peers/docplain/word_text.h"

namespace {

int OnChar(wvParseStruct* ps, U16 eachchar, U8 chartype, U16 lid) {
  auto* text = static_cast<docplain::WordText*>(ps->userData);
  // chartype 1: an 8-bit character in the code page of its language id.
  if (chartype == 1) eachchar = wvHandleCodePage(eachchar, lid);
  text->Add(eachchar);
  return 0;
}

// Special characters: the field marks shape the text; pictures, footnote
// references and the other special characters carry none.
int OnSpecialChar(wvParseStruct* ps, U16 eachchar, CHP*) {
  if (eachchar == 0x13 || eachchar == 0x14 || eachchar == 0x15) {
    static_cast<docplain::WordText*>(ps->userData)->Add(eachchar);
  }
  return 0;
}

int OnElement(wvParseStruct* ps, wvTag tag, void* props, int) {
  if (tag == PARABEGIN) {
    const auto* pap = static_cast<const PAP*>(props);
    static_cast<docplain::WordText*>(ps->userData)->BeginParagraph(pap != nullptr && pap->fTtp);
  }
  return 0;
}
int OnDocument(wvParseStruct*, wvTag) {
  return 0;
}

}  // namespace

int main() {
  peers::LimitHelperResources();
  wvInit();

  wvParseStruct ps{};
  char input_path[] = "/proc/self/fd/0";
  int ret = wvInitParser(&ps, input_path);
  if (ret & 0x8000) {
    wvOLEFree(&ps);
    return 2;
  }
  if (ret != 0) {
    wvOLEFree(&ps);
    return 1;
  }

  docplain::WordText text;
  ps.userData = &text;
  wvSetCharHandler(&ps, OnChar);
  wvSetSpecialCharHandler(&ps, OnSpecialChar);
  wvSetElementHandler(&ps, OnElement);
  wvSetDocumentHandler(&ps, OnDocument);
  wvText(&ps);
  wvOLEFree(&ps);

  const std::string& out = text.text();
  if (!out.empty() && fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 3;
  if (fflush(stdout) != 0) return 3;
  return 0;
}
