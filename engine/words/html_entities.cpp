/*
 * Turns HTML character references in a byte string into UTF-8 text, in one pass from left to
 * right. The decoder tries a reference at each ampersand; the parser either reports a code point
 * and the number of bytes it took, or declines, and the bytes then stay as they are. Numeric
 * references are computed and then corrected for values that stand for no character or for a
 * Windows-1252 one, while named ones are looked up in a sorted table. The code keeps no state
 * between calls, and its tables are constant.
 */
#include "engine/words/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/utf8.h"

namespace {

// One name without its ampersand and semicolon, and the code point it stands for. The names view
// string literals, so they stay valid for the whole run.
struct TNamedEntity {
  std::string_view Name;
  char32_t Code;
};

// The named character references of HTML 4 and "apos", sorted by name
// (byte order) for a binary search.
// clang-format off
constexpr TNamedEntity kNamedEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7},
    {"Chi", 0x3A7}, {"Dagger", 0x2021}, {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395}, {"Eta", 0x397}, {"Euml", 0xCB},
    {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iota", 0x399},
    {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2},
    {"Omega", 0x3A9}, {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"Phi", 0x3A6}, {"Pi", 0x3A0}, {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1},
    {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE}, {"Tau", 0x3A4}, {"Theta", 0x398},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27},
    {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E},
    {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663},
    {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4},
    {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iexcl", 0xA1}, {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B},
    {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA},
    {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329}, {"laquo", 0xAB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212},
    {"mu", 0x3BC}, {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1},
    {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2},
    {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3},
    {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0xBB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B},
    {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3},
    {"sigmaf", 0x3C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3},
    {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234}, {"theta", 0x3B8},
    {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118}, {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF},
    {"zeta", 0x3B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};
// clang-format on

// The longest name of the table, "thetasym".
constexpr size_t kLongestEntityName = 8;

// Works on ASCII alone, whatever the locale: bytes of multi-byte UTF-8 characters come back
// unchanged.
char LowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hexadecimal digit in either case, or -1, which ends the digit loop of
// HtmlReferenceAt.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAsciiChar(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Leaves Code untouched when the name is unknown. Case matters in the first search, since it tells
// names apart: "Dagger" is U+2021 and "dagger" U+2020.
bool FindNamed(std::string_view Name, char32_t& Code) {
  const auto* end = std::end(kNamedEntities);
  // The search holds only while the table stays in byte order, where capitals come before small
  // letters ("Zeta" before "aacute"); an entry out of place could be missed.
  const auto* it =
      std::lower_bound(std::begin(kNamedEntities), end, Name,
                       [](const TNamedEntity& e, std::string_view n) { return e.Name < n; });
  if (it != end && it->Name == Name) {
    Code = it->Code;
    return true;
  }
  // These few names are also taken in any mix of cases, so "&NBSP;" and "&Lt;" decode too. Other
  // names must match exactly.
  static constexpr TNamedEntity kAnyCase[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"nbsp", 0xA0}};
  for (const TNamedEntity& e : kAnyCase)
    if (EqualsAsciiNoCase(Name, e.Name)) {
      Code = e.Code;
      return true;
    }
  return false;
}

// The characters that the references 0x80 to 0x9F stand for, as browsers
// read them: the Windows-1252 characters of those bytes (pages written on
// Windows use them); 0 where that code page has none (the reference then
// stands for its own code).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The character of a numeric reference to Value: U+FFFD for 0, a surrogate
// and anything past U+10FFFF.
char32_t NumericReferenceCode(uint32_t Value) {
  // Surrogates are not characters and have no valid UTF-8 form, so they must not reach the
  // encoder.
  if (Value == 0 || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) return 0xFFFD;
  // For example "&#150;" is 0x96, entry 22 of the table, which gives U+2013, an en dash; 0x81 has
  // a 0 there and stays U+0081.
  if (Value >= 0x80 && Value <= 0x9F && kWindows1252High[Value - 0x80] != 0)
    return kWindows1252High[Value - 0x80];
  return static_cast<char32_t>(Value);
}

}  // namespace

// Only ASCII letters are folded; all other bytes must be equal. Two empty strings match.
bool EqualsAsciiNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAsciiChar(A[i]) != LowerAsciiChar(B[i])) return false;
  return true;
}

// At must be the index of an ampersand, which is not checked here. Len counts from that ampersand
// through the last byte taken. On false neither Code nor Len is set.
bool HtmlReferenceAt(std::string_view Text, size_t At, char32_t& Code, size_t& Len) {
  size_t i = At + 1;
  if (i < Text.size() && Text[i] == '#') {
    ++i;
    const bool hex = i < Text.size() && (Text[i] == 'x' || Text[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    uint32_t value = 0;
    bool too_big = false;
    for (; i < Text.size(); ++i) {
      const int d =
          hex ? HexValue(Text[i]) : (Text[i] >= '0' && Text[i] <= '9' ? Text[i] - '0' : -1);
      if (d < 0) break;
      // The test comes before the multiplication, so value cannot overflow: at most 0x10FFFF * 16
      // + 15 fits in 32 bits. Further digits are still consumed, so that an overlong number is
      // replaced as a whole. A value that passes the limit on its last digit leaves too_big false
      // and is caught by NumericReferenceCode.
      if (value > 0x10FFFF)
        too_big = true;
      else
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // No digits, as in "&#;" or "&#x;": not a reference.
    if (i == digits) return false;
    // The semicolon is optional after a number: "&#65;" gives "A" with Len 5, and "&#65 " gives
    // "A" with Len 4, leaving the space.
    if (i < Text.size() && Text[i] == ';') ++i;
    // A 0 yields U+FFFD, the same as any value out of range.
    Code = NumericReferenceCode(too_big ? 0 : value);
    Len = i - At;
    return true;
  }
  // The scan reads at most one character more than the longest name, so a long run of letters
  // after an ampersand costs little; a name of nine characters simply fails the lookup.
  const size_t name = i;
  while (i < Text.size() && i - name <= kLongestEntityName && IsAsciiAlnum(Text[i])) ++i;
  // A name does need its semicolon, so "AT&T" and "?a=1&copy=2" stay as written.
  if (i == name || i >= Text.size() || Text[i] != ';') return false;
  if (!FindNamed(Text.substr(name, i - name), Code)) return false;
  Len = i + 1 - At;
  return true;
}

// Decoded characters are not scanned again: "&amp;lt;" becomes "&lt;", not "<".
std::string DecodeHtmlEntities(std::string_view Text) {
  std::string out;
  // One allocation is enough, as no reference is shorter than its UTF-8 form: the tightest case,
  // "&#0", takes three bytes and so does U+FFFD.
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    char32_t code;
    size_t len;
    // code and len have no initial value and are read only after HtmlReferenceAt returns true.
    if (Text[i] == '&' && HtmlReferenceAt(Text, i, code, len)) {
      platform::AppendUtf8(out, code);
      i += len;
      continue;
    }
    // An ampersand that starts no reference is copied alone and the scan resumes at the next byte,
    // so "&&lt;" gives "&<". Copying byte by byte keeps multi-byte characters whole, since none
    // contains an ampersand byte.
    out.push_back(Text[i]);
    ++i;
  }
  return out;
}
