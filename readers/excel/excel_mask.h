// TExcelMask: one number format of a workbook (a FORMAT record), parsed into
// up to four sections of tokens, only so far as to tell date and time
// formats from plain number formats (IsDate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TExcelMask {
 public:
  enum TokenKind : uint8_t {
    kLiteral,
    kText,
    kDigit,
    kPercent,
    kDecimalPoint,
    kElapsedHours,
    kElapsedMinutes,
    kElapsedSeconds,
    kDay,
    kDay2,
    kDayName3,
    kDayName,
    kHour,
    kHour2,
    kHour12,
    kHour12_2,
    kMinute,
    kMinute2,
    kSecond,
    kSecond2,
    kMonth,
    kMonth2,
    kMonthName3,
    kMonthName,
    kMonthLetter,
    kYear2,
    kYear4,
    kAmPm
  };
  static constexpr uint32_t kDateTimeFlag = 0x10;

  struct Token {
    TokenKind Kind;
    std::string Text;
  };
  struct Section {
    std::vector<Token> Tokens;
    uint32_t Flags = 0;
    bool Parsed = false;
  };

  // Parses Text into its sections; false (with the mask empty) when the
  // text is 256 characters or longer.
  bool Parse(const std::string& Text);
  bool IsDate() const;

  uint16_t FormatIndex = 0;
  std::string FormatText;
  Section Sections[4];

 private:
  static void ParseSection(const std::string& Text, Section& Out);
};
