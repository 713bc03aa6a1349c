// TextWriter: the plain-text Writer. Characters go out as UTF-8; a line end
// is a line feed given to the text-mode output stream, which writes it as
// carriage return + line feed. Tables are drawn as rows of "| " separated
// cells between lines of 35 dashes; inside a table a paragraph break or line
// break becomes one blank, so the words of a cell stay apart. Formatting is
// ignored. The output stream is not owned and must outlive the writer.
#pragma once

#include <cstdint>

#include "converters/rtfplain/writer.h"
#include "platform/text_file_stream.h"

namespace rtfplain {

class TextWriter final : public Writer {
 public:
  explicit TextWriter(platform::TextFileWriter& out) : out_(out) {}

  void writeChar(char32_t c) override;
  void paragraph(int32_t kind) override;
  void table(int32_t event) override;
  void formatChanged(const TextFormat&) override {}

  static constexpr int kDashCount = 35;

 private:
  void LineEnd() { out_.Put('\n'); }
  void Dashes();

  platform::TextFileWriter& out_;
  bool in_table_ = false;
};

}  // namespace rtfplain
