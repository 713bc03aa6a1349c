// PdfHtml: the HTML page addplain leaves for the program (see addplain.h):
// a UTF-8 meta charset declaration written so that the program's charset
// pattern (content="text/html; charset=..." up to the next blank) yields
// exactly "utf-8", then the document's text with "<" and ">" escaped.
#pragma once

#include <string>
#include <string_view>

namespace addplain {

class PdfHtml {
 public:
  PdfHtml();
  // Appends one page's text (UTF-8); pages are separated by a line feed.
  void AddPage(std::string_view utf8_text);
  // The finished page.
  std::string Finish() const;

 private:
  std::string html_;
  bool first_page_ = true;
};

}  // namespace addplain
