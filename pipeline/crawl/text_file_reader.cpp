/*
 * Decodes text bytes by their mark first and guesses only when there is none. The two PlainText
 * functions share DecodeByteOrderMark, one writing to a separate string and one working in place.
 * TextCharBoundary reads the same UTF-16 marks to choose between cutting by code units and cutting
 * by UTF-8 sequences, so a text must be cut while it still has its mark.
 */
#include "pipeline/crawl/text_file_reader.h"

#include "platform/charset.h"
#include "platform/utf8.h"

bool DecodeByteOrderMark(std::string_view Bytes, std::string& Out) {
  // substr clamps to the text's length, so a text shorter than the mark simply compares unequal.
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
  // The mark has settled the charset, so a failed conversion still returns true with Out empty;
  // false would send UTF-16 bytes on to the guess.
  return true;
}

void PlainTextToUtf8(std::string_view Bytes, std::string& Out) {
  if (DecodeByteOrderMark(Bytes, Out)) return;
  Out = platform::ToUtf8Guess(Bytes);
}

void PlainTextToUtf8InPlace(std::string& Text) {
  // Handled before DecodeByteOrderMark so that the mark is erased in place, without a second copy
  // of the text.
  if (std::string_view(Text).substr(0, 3) == "\xEF\xBB\xBF") {
    Text.erase(0, 3);
    return;
  }
  std::string converted;
  if (DecodeByteOrderMark(Text, converted)) {
    Text = std::move(converted);
    return;
  }
  if (!platform::IsValidUtf8(Text)) Text = platform::Cp1252ToUtf8(Text);
}

size_t TextCharBoundary(std::string_view Bytes) {
  auto starts = [&](std::string_view mark) { return Bytes.substr(0, mark.size()) == mark; };
  size_t size = Bytes.size();
  const bool little = starts("\xFF\xFE");
  if (little || starts("\xFE\xFF")) {
    if (size % 2 != 0) --size;
    // A high surrogate at the end lost its pair.
    if (size >= 4) {
      // The unit's high byte is the last one in little-endian and the one before it in big-endian.
      // FF FE 3D D8 ends in D8, so the size drops from 4 to 2, leaving the mark alone.
      const unsigned char high = static_cast<unsigned char>(Bytes[size - (little ? 1 : 2)]);
      if (high >= 0xD8 && high <= 0xDB) size -= 2;
    }
    return size;
  }
  // Back over at most three continuation bytes to the last lead byte; drop
  // its sequence when it is not complete.
  size_t i = size;
  size_t continuation = 0;
  while (i > 0 && continuation < 3 && (static_cast<unsigned char>(Bytes[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  // No lead byte was found: the text is empty or holds just one to three continuation bytes, and
  // is kept whole.
  if (i == 0) return size;
  const unsigned char lead = static_cast<unsigned char>(Bytes[i - 1]);
  size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  // For "a" E2 82, the lead E2 asks for 3 bytes and only 2 are there, so the cut falls at 1, after
  // the "a".
  if (length > 1 && continuation + 1 < length) return i - 1;
  return size;
}

void CutAtTextCharBoundary(std::string& Bytes) {
  Bytes.resize(TextCharBoundary(Bytes));
}
