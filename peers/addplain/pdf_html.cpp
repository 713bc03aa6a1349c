// PdfHtml (see pdf_html.h).
#include "peers/addplain/pdf_html.h"

namespace addplain {

namespace {

// The blank after the charset's closing quote ends the program's charset
// pattern there, so nothing after it can become part of the name.
constexpr std::string_view kHead =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" >"
    "</head><body>\n";
constexpr std::string_view kTail = "\n</body></html>\n";

}  // namespace

PdfHtml::PdfHtml() : html_(kHead) {}

void PdfHtml::AddPage(std::string_view utf8_text) {
  if (!first_page_) html_ += '\n';
  first_page_ = false;
  for (char c : utf8_text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '<') {
      html_ += "&lt;";
    } else if (c == '>') {
      html_ += "&gt;";
    } else if (c == '\f' || c == '\r') {
      html_ += '\n';
    } else if (byte < 0x20 && c != '\n' && c != '\t') {
      // Other control characters (a zero byte above all, which would make
      // the program look for a charset to convert from) become a blank.
      html_ += ' ';
    } else {
      html_ += c;
    }
  }
}

std::string PdfHtml::Finish() const {
  return html_ + std::string(kTail);
}

}  // namespace addplain
