// CodePageDecoder: turns the 8-bit text bytes of an RTF document (hex escapes
// and literal bytes) into Unicode characters through a Windows code page:
// the document's (\ansicpg) or the current font's (\fcharset, \cpg).
// Single-byte code pages (874, 1250-1258, 437, 850, Mac Roman, ...) decode
// through a 256-entry table built once per code page; multi-byte ones (932,
// 936, 949, 950, 65001) through an ICU converter fed byte by byte, so a lead
// byte waits for its trail byte. Windows-1252 is built in; every other code
// page comes from ICU, and one ICU does not know falls back to Windows-1252.
// One object per conversion, used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct UConverter;

namespace rtfplain {

class CodePageDecoder {
 public:
  static constexpr int kDefaultCodePage = 1252;

  CodePageDecoder();
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  int code_page() const { return code_page_; }
  // Switches to another code page; an unfinished multi-byte character is
  // dropped into Flush's output first (call Flush before when it matters).
  void Select(int code_page);

  bool single_byte() const { return table_ != nullptr; }
  // Single-byte code pages only.
  char32_t Map(unsigned char b) const { return (*table_)[b]; }

  // Multi-byte code pages: decodes one byte; writes up to 4 characters to
  // out and returns their number (0 while a character is unfinished).
  int Feed(unsigned char b, char32_t* out);
  // True when a multi-byte character has been started and not finished.
  bool pending() const { return pending_; }
  // Ends an unfinished character: writes U+FFFD when one was pending.
  int Flush(char32_t* out);

 private:
  using Table = std::vector<char32_t>;
  struct IcuCloser {
    void operator()(UConverter* c) const;
  };
  using IcuConverter = std::unique_ptr<UConverter, IcuCloser>;
  struct Page {
    std::unique_ptr<Table> table;  // single-byte pages
    IcuConverter converter;        // multi-byte pages
  };

  Page& Load(int code_page);
  int Drain(const char* bytes, int n, bool flush, char32_t* out);

  std::unordered_map<int, Page> pages_;
  int code_page_ = 0;
  const Table* table_ = nullptr;
  UConverter* converter_ = nullptr;
  bool pending_ = false;
  char16_t high_surrogate_ = 0;
};

// The Windows code page of an RTF font charset (\fcharset), or 0 when the
// charset means "the document's code page".
int CodePageOfCharset(int32_t charset);

}  // namespace rtfplain
