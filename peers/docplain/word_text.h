// WordText: collects the text of a Word document from libwv's character
// callbacks as UTF-8. Characters arrive as UTF-16 code units (surrogate
// pairs joined here) or, in 8-bit pieces, already mapped to Unicode by the
// caller. Word's control characters become plain-text structure: paragraph
// and line ends a line feed, cell ends a tab, a table row's end a line feed;
// field instructions (between a field's begin and separator marks) are
// dropped, field results kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace docplain {

class WordText {
 public:
  // One UTF-16 code unit of the document's text stream.
  void Add(uint16_t unit);
  // A paragraph starts; row_end: it is the mark that ends a table row, so
  // its cell mark ends the row.
  void BeginParagraph(bool row_end) { row_end_ = row_end; }

  const std::string& text() const { return text_; }

 private:
  void AppendCodePoint(uint32_t cp);
  bool InFieldInstruction() const;

  std::string text_;
  bool row_end_ = false;
  uint16_t pending_high_ = 0;  // a high surrogate waiting for its low half
  // One entry per open field: true while its instruction is being read.
  std::vector<bool> fields_;
};

}  // namespace docplain
