// RtfReader: reads an RTF document one byte at a time and drives a Writer.
// Braces open and close groups whose state is saved and restored; control
// words are looked up in the reader's CommandTable; every other byte from 32
// up is text in the current code page. Text bytes and hex escapes are decoded
// to Unicode (CodePageDecoder), \uN characters are taken as they are and the
// \uc fallback characters after them are skipped. Between two input bytes the
// reader asks ShouldStop and ends when the indexing wants the conversion
// abandoned. The input and the writer are not owned and outlive the reader;
// one thread drives it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "converters/rtfplain/code_page_decoder.h"
#include "converters/rtfplain/reader.h"
#include "converters/rtfplain/rtf_command.h"
#include "converters/rtfplain/rtf_state.h"
#include "converters/rtfplain/writer.h"
#include "platform/text_file_stream.h"

namespace rtfplain {

class RtfReader final : public Reader {
 public:
  RtfReader(platform::TextFileReader& input, Writer& writer);
  ~RtfReader() override;

  bool step() override;

  // Deepest group nesting that is saved; deeper groups share the state of
  // that level (a hostile file cannot grow the stack without bound).
  static constexpr size_t kMaxGroupDepth = 10000;
  // Entries kept of the colour and font tables.
  static constexpr size_t kMaxTableEntries = 65536;
  // Characters of a control word that are kept (the rest is read and dropped).
  static constexpr int kMaxWordLength = 64;

  // Operations of the control words (RtfCommand::execute).
  Writer& writer() { return writer_; }
  RtfState& current() { return current_; }
  void Paragraph();
  void WriteCommandChar(char32_t c);
  void UnicodeChar(int32_t value);
  void SetUnicodeSkip(int32_t count);
  void SkipRestOfGroup();
  void ReadColourTable();
  void ReadFontTable();
  void SkipBinary(int32_t count);
  void FormatChanged() { writer_.formatChanged(current_.group.format); }
  void SelectColour(int32_t n);
  void SelectFont(int32_t n);
  void SetDefaultFont(int32_t n);
  void SetDocumentCodePage(int32_t code_page);
  void StartTableText();
  void EndRow();
  void EndCell();
  void Pard();

 private:
  void ReadControlWord();
  void Dispatch();
  // Opens the table row and cell before text in a table, or closes a table
  // that text outside it follows.
  void EnterTableText() {
    if (current_.in_table ? (!row_open_ || !cell_open_) : table_open_) ChangeTableForText();
  }
  void ChangeTableForText();
  void PushGroup();
  void PopGroup();
  // A skip or table command consumed the closing brace of its group.
  void GroupClosedByCommand(bool keep_colours);
  void ResolveDocumentCodePage();
  int32_t FontCodePage(int32_t font) const;

  void EmitByte(unsigned char b) {
    if (pending_high_surrogate_) FlushText();
    int32_t cp = current_.group.code_page ? current_.group.code_page : document_code_page_;
    if (cp != decoder_.code_page()) SelectCodePage(cp);
    if (decoder_.single_byte()) {
      writer_.writeChar(decoder_.Map(b));
    } else {
      EmitMultiByte(b);
    }
  }
  void EmitChar(char32_t c) {
    if (pending_high_surrogate_ || decoder_.pending()) FlushText();
    writer_.writeChar(c);
  }
  void EmitMultiByte(unsigned char b);
  void SelectCodePage(int32_t cp);
  // Ends an unfinished multi-byte character or surrogate pair (as U+FFFD).
  void FlushText();

  platform::TextFileReader& input_;
  Writer& writer_;
  CommandTable commands_;
  std::vector<GroupState> states_;
  size_t overflow_depth_ = 0;  // "{" beyond kMaxGroupDepth not yet closed
  RtfState current_;
  bool table_open_ = false;
  bool row_open_ = false;
  bool cell_open_ = false;

  // The control word being read: "\" and up to kMaxWordLength characters.
  char word_[kMaxWordLength + 1];
  int word_length_ = 0;
  int word_trailing_ = 0;  // characters after the number of the word dispatched
  bool group_consumed_ = false;

  int32_t unicode_skip_left_ = 0;
  char32_t pending_high_surrogate_ = 0;
  CodePageDecoder decoder_;
  int32_t ansi_code_page_ = 0;  // \ansicpg (or \mac, \pc, \pca); 0 before any
  int32_t default_font_ = -1;   // \deff
  int32_t document_code_page_ = CodePageDecoder::kDefaultCodePage;
  std::unordered_map<int32_t, int32_t> font_code_pages_;  // \fN -> code page (0: document's)
};

}  // namespace rtfplain
