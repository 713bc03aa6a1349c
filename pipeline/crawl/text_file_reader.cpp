#include "pipeline/crawl/text_file_reader.h"

#include "platform/charset.h"
#include "platform/utf8.h"

bool DecodeByteOrderMark(std::string_view Bytes, std::string& Out) {
  auto starts = [&](std::string_view mark) { return Bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    Out.assign(Bytes.substr(3));
    return true;
  }
  const char* charset = nullptr;
  if (starts("\xFF\xFE"))
    charset = "UTF-16LE";
  else if (starts("\xFE\xFF"))
    charset = "UTF-16BE";
  if (!charset) return false;
  // The mark itself is not text; an odd last byte becomes U+FFFD.
  if (!platform::CharsetToUtf8(charset, Bytes.substr(2), Out)) Out.clear();
  return true;
}

void PlainTextToUtf8(std::string_view Bytes, std::string& Out) {
  if (DecodeByteOrderMark(Bytes, Out)) return;
  Out = platform::ToUtf8Guess(Bytes);
}
