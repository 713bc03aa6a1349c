/*
 * Turns bytes of a Windows code page into Unicode, with each page loaded once and kept in pages_.
 * Select makes a page current and leaves exactly one of table_ and converter_ set, so callers ask
 * single_byte() first: Map reads through table_, Feed through converter_. Feed and Flush both go
 * through Drain, which joins surrogate pairs and keeps pending_ and high_surrogate_ current from
 * one call to the next.
 */
#include "converters/rtfplain/code_page_decoder.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <string>

#include "platform/utf8.h"

namespace rtfplain {

namespace {

// Built without ICU, so the page that Select falls back to does not depend on what ICU knows.
std::unique_ptr<std::vector<char32_t>> Cp1252Table() {
  auto table = std::make_unique<std::vector<char32_t>>(256);
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string utf8 = platform::Cp1252ToUtf8(one);
    size_t len = 0;
    (*table)[b] = platform::DecodeUtf8At(utf8, 0, len);
  }
  return table;
}

// Tries the names in order until ICU opens one: 437 is asked for as windows-437, then ibm-437,
// then cp437. The caller owns the converter; null when no name works.
UConverter* OpenIcu(int code_page) {
  static const char* const kPatterns[] = {"windows-%d", "ibm-%d", "cp%d"};
  char name[32];
  for (const char* pattern : kPatterns) {
    snprintf(name, sizeof name, pattern, code_page);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &err);
    if (U_SUCCESS(err) && c) return c;
    if (c) ucnv_close(c);
  }
  return nullptr;
}

// The two special pages go by names the numeric patterns do not form; if ICU refuses such a name,
// the result is null and the patterns are not tried.
UConverter* OpenIcuForCodePage(int code_page) {
  const char* special = nullptr;
  switch (code_page) {
    case 10000:
      special = "macintosh";
      break;
    case 65001:
      special = "UTF-8";
      break;
    default:
      break;
  }
  if (special) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(special, &err);
    if (U_SUCCESS(err)) return c;
    if (c) ucnv_close(c);
    return nullptr;
  }
  return OpenIcu(code_page);
}

}  // namespace

void CodePageDecoder::IcuCloser::operator()(UConverter* c) const {
  ucnv_close(c);
}

// code_page_ starts at 0, so this Select does not return early and table_ is set before the first
// Map.
CodePageDecoder::CodePageDecoder() {
  Select(kDefaultCodePage);
}

CodePageDecoder::~CodePageDecoder() = default;

// The reference stays good when more pages are added, since unordered_map does not move its
// elements.
CodePageDecoder::Page& CodePageDecoder::Load(int code_page) {
  auto found = pages_.find(code_page);
  if (found != pages_.end()) return found->second;
  Page page;
  if (code_page == kDefaultCodePage) {
    page.table = Cp1252Table();
  } else if (UConverter* icu = OpenIcuForCodePage(code_page)) {
    IcuConverter converter(icu);
    // For a single-byte page only the table is kept; the converter closes at the end of this
    // scope.
    if (ucnv_getMaxCharSize(icu) == 1) {
      // Build the byte table once; undecodable bytes become U+FFFD.
      auto table = std::make_unique<Table>(256);
      for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        UChar out[4];
        UErrorCode err = U_ZERO_ERROR;
        ucnv_reset(icu);
        // Only a byte that gives exactly one UTF-16 unit is taken; a failure, no output or a
        // surrogate pair counts as undecodable.
        int32_t n = ucnv_toUChars(icu, out, 4, &in, 1, &err);
        (*table)[b] = (U_SUCCESS(err) && n == 1) ? static_cast<char32_t>(out[0]) : 0xFFFD;
      }
      page.table = std::move(table);
    } else {
      UErrorCode err = U_ZERO_ERROR;
      ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
      page.converter = std::move(converter);
    }
  }
  // A code page ICU does not know stays in the map empty, so it is looked
  // up once; Select then uses Windows-1252.
  return pages_.emplace(code_page, std::move(page)).first->second;
}

// Selecting the current page again returns at once and so keeps a waiting lead byte. code_page_
// records the number asked for even when Windows-1252 stands in, which keeps repeated requests for
// an unknown page short.
void CodePageDecoder::Select(int code_page) {
  if (code_page == code_page_) return;
  Page* page = &Load(code_page);
  if (!page->table && !page->converter) page = &Load(kDefaultCodePage);
  code_page_ = code_page;
  table_ = page->table.get();
  converter_ = page->converter.get();
  // The converter may still hold a lead byte from its last use; without the reset that byte would
  // join the first new one.
  if (converter_) ucnv_resetToUnicode(converter_);
  pending_ = false;
  high_surrogate_ = 0;
}

int CodePageDecoder::Drain(const char* bytes, int n, bool flush, char32_t* out) {
  UChar buffer[8];
  UChar* target = buffer;
  const char* source = bytes;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(converter_, &target, buffer + 8, &source, bytes + n, nullptr, flush, &err);
  if (U_FAILURE(err)) {
    ucnv_resetToUnicode(converter_);
    high_surrogate_ = 0;
    pending_ = false;
    out[0] = 0xFFFD;
    return 1;
  }
  int count = 0;
  for (UChar* u = buffer; u < target && count < 4; ++u) {
    char16_t unit = *u;
    if (high_surrogate_) {
      char16_t high = high_surrogate_;
      high_surrogate_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        out[count++] = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
        continue;
      }
      // The high half had no partner and becomes U+FFFD; the unit after it is then handled on its
      // own, if out still has room.
      out[count++] = 0xFFFD;
      if (count == 4) break;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out[count++] = 0xFFFD;
    } else {
      // ICU substitutes U+001A for bytes some code pages cannot decode.
      out[count++] = unit == 0x1A ? 0xFFFD : unit;
    }
  }
  if (flush) {
    if (high_surrogate_ && count < 4) out[count++] = 0xFFFD;
    high_surrogate_ = 0;
    ucnv_resetToUnicode(converter_);
    pending_ = false;
  } else {
    // ICU keeps the bytes of an unfinished character inside the converter.
    UErrorCode count_err = U_ZERO_ERROR;
    pending_ = ucnv_toUCountPending(converter_, &count_err) > 0 || high_surrogate_ != 0;
  }
  return count;
}

int CodePageDecoder::Feed(unsigned char b, char32_t* out) {
  char in = static_cast<char>(b);
  return Drain(&in, 1, false, out);
}

// Does nothing for single-byte pages or when no character is waiting, so it can be called before
// any break in the text.
int CodePageDecoder::Flush(char32_t* out) {
  if (!converter_ || !pending_) return 0;
  return Drain(nullptr, 0, true, out);
}

// A font with \fcharset204, for example, decodes through 1251. ReadFontTable stores the 0 as it
// is, meaning the font has no page of its own.
int CodePageOfCharset(int32_t charset) {
  switch (charset) {
    case 0:
      return 1252;  // ANSI
    case 2:
      return 1252;  // Symbol: no converter; its letters sit where 1252 has them
    case 77:
      return 10000;  // Mac Roman
    case 128:
      return 932;  // Shift-JIS
    case 129:
      return 949;  // Hangul
    case 134:
      return 936;  // GB2312
    case 136:
      return 950;  // Big5
    case 161:
      return 1253;  // Greek
    case 162:
      return 1254;  // Turkish
    case 163:
      return 1258;  // Vietnamese
    case 177:
      return 1255;  // Hebrew
    case 178:
      return 1256;  // Arabic
    case 186:
      return 1257;  // Baltic
    case 204:
      return 1251;  // Cyrillic
    case 222:
      return 874;  // Thai
    case 238:
      return 1250;  // Central European
    case 254:
      return 437;  // PC 437
    case 255:
      return 850;  // OEM
    default:
      return 0;  // 1 (default) and unknown: the document's
  }
}

}  // namespace rtfplain
