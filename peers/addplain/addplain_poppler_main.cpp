// addplain-poppler: the helper program of libaddplain.so. Reads a PDF
// document from standard input (a regular or in-memory file) with poppler
// and writes addplain's HTML page (pdf_html.h) to standard output. Exit
// status 0 when the whole page was written; 1 when the input is not a PDF
// poppler can read or has no pages, 2 when it needs a password, 3 when
// writing failed. A crash or a kill by the library counts as a failure too.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "peers/addplain/pdf_html.h"
#include "peers/converter_common/helper_limits.h"

namespace {

void Quiet(const std::string&, void*) {}

}  // namespace

int main() {
  peers::LimitHelperResources();
  poppler::set_debug_error_function(Quiet, nullptr);

  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file("/proc/self/fd/0"));
  if (!doc) return 1;
  if (doc->is_locked()) return 2;
  const int pages = doc->pages();
  if (pages <= 0) return 1;

  addplain::PdfHtml html;
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    html.AddPage(std::string_view(utf8.data(), utf8.size()));
  }

  const std::string out = html.Finish();
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 3;
  if (fflush(stdout) != 0) return 3;
  return 0;
}
