/*
 * Builds the message as one string in memory: the header lines first, then the stored text encoded
 * whole in base64 and cut into lines. Values from the cells pass through HeaderValue, which
 * removes line breaks and encodes what is not plain ASCII. The date is left out when it cannot be
 * expressed.
 */
#include "ui/actions/eml_file.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/readback/doc_fields.h"
#include "platform/date_time.h"
#include "platform/log.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string_view Data, std::string& Out) {
  size_t i = 0;
  for (; i + 3 <= Data.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(Data[i]) << 16) |
                       (static_cast<uint8_t>(Data[i + 1]) << 8) | static_cast<uint8_t>(Data[i + 2]);
    Out += kBase64[(v >> 18) & 63];
    Out += kBase64[(v >> 12) & 63];
    Out += kBase64[(v >> 6) & 63];
    Out += kBase64[v & 63];
  }
  // One byte left over gives two symbols and "==", two give three symbols and "=": "M" becomes
  // "TQ==" and "Ma" becomes "TWE=".
  if (i < Data.size()) {
    uint32_t v = static_cast<uint8_t>(Data[i]) << 16;
    if (i + 1 < Data.size()) v |= static_cast<uint8_t>(Data[i + 1]) << 8;
    Out += kBase64[(v >> 18) & 63];
    Out += kBase64[(v >> 12) & 63];
    Out += i + 1 < Data.size() ? kBase64[(v >> 6) & 63] : '=';
    Out += '=';
  }
}

bool PlainAscii(std::string_view Text) {
  // Control characters, tab and DEL among them, also count as not plain, so a value holding one is
  // encoded.
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 0x7F || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// A header value as it may be written: plain ASCII as it is, anything else
// as one encoded word.
std::string HeaderValue(std::string_view Value) {
  const std::string clean = StripHeaderBreaks(Value);
  if (PlainAscii(clean)) return clean;
  std::string out = "=?UTF-8?B?";
  AppendBase64(clean, out);
  out += "?=";
  return out;
}

std::string Rfc5322Date(TDateTime Date) {
  // NaN, infinities and dates out of range give an empty string, on which ComposeEmlMessage writes
  // no Date line.
  if (!std::isfinite(Date) || Date < 1 || Date > 2958465) return {};
  const platform::DateParts p = platform::DecodeDateTime(Date);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Day of the week from the day count (30 December 1899 was a Saturday).
  const int weekday = static_cast<int>((static_cast<int64_t>(std::floor(Date)) + 6) % 7);
  // The local time's offset from UTC: a Date without one is read as UTC.
  const time_t instant = static_cast<time_t>(platform::UnixFromDateTime(Date));
  struct tm local {};
  const long offset = localtime_r(&instant, &local) ? local.tm_gmtoff / 60 : 0;
  // The sign is printed apart, so the hours and minutes come from the magnitude: an offset of -210
  // minutes prints as "-0330".
  const long minutes = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[(weekday + 7) % 7], p.day, kMonths[(p.month + 11) % 12], p.year, p.hour,
                p.minute, p.second, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buf;
}

// Columns count from 1 and the array from 0. Column must lie within the array, since nothing here
// checks it.
const std::string& Cell(const CellRecStrArr& Cells, int Column) {
  return Cells[static_cast<size_t>(Column - 1)].Text;
}

}  // namespace

std::string StripHeaderBreaks(std::string_view Value) {
  std::string out;
  out.reserve(Value.size());
  AppendOneLine(out, Value, 0);
  return out;
}

std::string ComposeEmlMessage(const TDocView& View, const CellRecStrArr& Cells) {
  std::string m;
  // Base64 makes four characters of three bytes. The rest is room for headers and line ends, and
  // the string still grows if that is too little.
  m.reserve(View.Text.size() * 4 / 3 + 512);
  m += "From: " + HeaderValue(Cell(Cells, kColumnFrom)) + "\r\n";
  m += "To: " + HeaderValue(Cell(Cells, kColumnTo)) + "\r\n";
  m += "Subject: " + HeaderValue(Cell(Cells, kColumnTitle)) + "\r\n";
  const std::string date = Rfc5322Date(View.DocRec.Date);
  if (!date.empty()) m += "Date: " + date + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\n";
  // The second CR LF is the empty line that ends the headers, so a new header must go above this
  // one.
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  std::string encoded;
  AppendBase64(View.Text, encoded);
  // The last piece may be shorter than 76 characters and still gets its CR LF. An empty text adds
  // no body line.
  for (size_t i = 0; i < encoded.size(); i += 76) {
    m.append(encoded, i, 76);
    m += "\r\n";
  }
  return m;
}
