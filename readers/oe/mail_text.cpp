/*
 * Turns the raw text of a message into a tree of parts. ParseMailTextMinimal clears the result and
 * calls ParsePart for the whole text; ParsePart cuts off the header lines, takes the type and file
 * name from them, then either splits a multipart body and calls itself for each piece or decodes
 * the body as a leaf. The splitting steps hand on views into the caller's text, which must stay
 * alive during the call; the finished tree owns copies.
 */
#include "readers/oe/mail_text.h"

#include <cstdint>

#include "platform/utf8.h"

namespace {

struct Header {
  std::string Name;  // lower case
  std::string Value;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits Text at its first empty line: the header block before it, the body
// after it. A text without an empty line is all header.
void SplitHeaderBody(std::string_view Text, std::string_view& Head, std::string_view& Body) {
  Head = {};
  Body = {};
  if (Text.starts_with("\r\n")) {
    // A leading empty line means there are no headers. Without this test the search below could
    // take the first body lines, up to the next empty line, for headers.
    Body = Text.substr(2);
    return;
  }
  if (Text.starts_with("\n")) {
    Body = Text.substr(1);
    return;
  }
  // The earlier of the two kinds of empty line wins, so one of the other kind may occur in the
  // body. In "A: 1\r\n\r\nx\n\ny" crlf is 4 and lf is 9: the header is the first 6 characters, its
  // own line break included, and the body starts at 8.
  const size_t crlf = Text.find("\r\n\r\n");
  const size_t lf = Text.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
    Head = Text.substr(0, crlf + 2);
    Body = Text.substr(crlf + 4);
  } else if (lf != std::string_view::npos) {
    Head = Text.substr(0, lf + 1);
    Body = Text.substr(lf + 2);
  } else {
    Head = Text;
  }
}

std::vector<Header> ParseHeaders(std::string_view Head) {
  std::vector<Header> out;
  size_t pos = 0;
  while (pos < Head.size()) {
    size_t end = Head.find('\n', pos);
    std::string_view line = Head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Moved on before any of the tests below, so that each continue still makes progress.
    pos = end == std::string_view::npos ? Head.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t') && !out.empty()) {
      out.back().Value += ' ';
      out.back().Value += Trim(line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.push_back({platform::LowerAscii(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  }
  return out;
}

// Of repeated headers the first wins. The pointer leads into Headers and is good only while that
// vector lives unchanged.
const std::string* Find(const std::vector<Header>& Headers, std::string_view Name) {
  for (const Header& h : Headers)
    if (h.Name == Name) return &h.Value;
  return nullptr;
}

// The parameter Name (lower case) of a header value such as
// `multipart/mixed; boundary="b1"`; empty when absent.
std::string Param(std::string_view Value, std::string_view Name) {
  // The search starts at the first semicolon, so the main value is never taken for a parameter. In
  // the example above that is position 15; the key becomes boundary and the value b1.
  size_t pos = Value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = Value.substr(pos + 1);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string key = platform::LowerAscii(Trim(rest.substr(0, eq)));
    std::string_view v = rest.substr(eq + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    std::string value;
    size_t next;
    if (!v.empty() && v.front() == '"') {
      // Inside quotes a semicolon belongs to the value, so the next parameter is looked for only
      // after the closing quote. An unclosed quote runs to the end.
      size_t close = v.find('"', 1);
      value = std::string(v.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      next = close == std::string_view::npos ? std::string_view::npos : v.find(';', close);
    } else {
      next = v.find(';');
      value = std::string(Trim(v.substr(0, next)));
    }
    if (key == Name) return value;
    if (next == std::string_view::npos) break;
    // next counts from the start of v, but pos must count from the start of Value; both views
    // share the same characters, so the pointer difference converts one into the other.
    pos = static_cast<size_t>(v.data() + next - Value.data());
  }
  return {};
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Collects 6 bits per character and writes a byte whenever 8 are there. "TWE=" gives 19, 22, 4,
// which is "Ma" with 2 bits left over and dropped. Old bits shifted out at the top of acc have
// already been written.
std::string DecodeBase64(std::string_view In) {
  std::string out;
  out.reserve(In.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : In) {
    if (c == '=') break;
    int v = Base64Value(c);
    // Line breaks and other characters outside the alphabet are skipped, as encoded content is
    // broken into lines.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view In) {
  std::string out;
  out.reserve(In.size());
  for (size_t i = 0; i < In.size(); ++i) {
    char c = In[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 1 < In.size() && In[i + 1] == '\n') {
      // An equals sign at the end of a line is a soft break: it vanishes together with the line
      // break.
      i += 1;
    } else if (i + 2 < In.size() && In[i + 1] == '\r' && In[i + 2] == '\n') {
      i += 2;
    } else if (i + 2 < In.size() && HexValue(In[i + 1]) >= 0 && HexValue(In[i + 2]) >= 0) {
      // "=3D" gives 3 * 16 + 13 = 61, the equals sign itself.
      out += static_cast<char>(HexValue(In[i + 1]) * 16 + HexValue(In[i + 2]));
      i += 2;
    } else {
      // An equals sign that starts no valid escape is kept as text, so damaged input loses
      // nothing.
      out += c;
    }
  }
  return out;
}

// The bodies between the delimiter lines "--Boundary" of a multipart body,
// up to the closing "--Boundary--" (or the end of the body).
std::vector<std::string_view> SplitMultipart(std::string_view Body, const std::string& Boundary) {
  std::vector<std::string_view> parts;
  const std::string delim = "--" + Boundary;
  size_t pos = 0;
  // npos until the first delimiter line is met, which keeps the preamble out of the parts.
  size_t start = std::string_view::npos;
  while (pos <= Body.size()) {
    size_t end = Body.find('\n', pos);
    std::string_view line = Body.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    const size_t line_start = pos;
    // One past the size ends the loop; the size itself would give one more, empty line.
    pos = end == std::string_view::npos ? Body.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(delim)) continue;
    std::string_view tail = Trim(line.substr(delim.size()));
    // Only the closing dashes may follow the boundary. With the boundary b1 the line "--b12" is
    // therefore ordinary content, as it may delimit a nested multipart.
    if (!tail.empty() && tail != "--") continue;
    if (start != std::string_view::npos) {
      // The line break before the delimiter belongs to the delimiter.
      size_t stop = line_start;
      if (stop > start && Body[stop - 1] == '\n') --stop;
      if (stop > start && Body[stop - 1] == '\r') --stop;
      parts.push_back(Body.substr(start, stop - start));
    }
    if (tail == "--") return parts;
    // A delimiter on a last line without a break leaves pos one past the end, where substr would
    // throw.
    start = pos > Body.size() ? Body.size() : pos;
  }
  // Without its closing delimiter the last part runs to the end of the body.
  if (start != std::string_view::npos) parts.push_back(Body.substr(start));
  return parts;
}

void ParsePart(std::string_view Raw, int Depth, TMailTextPart& Part, std::string* Subject) {
  Part.Raw.assign(Raw);
  std::string_view head, body;
  SplitHeaderBody(Raw, head, body);
  const std::vector<Header> headers = ParseHeaders(head);
  if (Subject) {
    const std::string* s = Find(headers, "subject");
    *Subject = s ? *s : std::string();
  }
  std::string type = "text/plain";
  const std::string* ct = Find(headers, "content-type");
  if (ct && !ct->empty()) type = platform::LowerAscii(Trim(std::string_view(*ct).substr(0, ct->find(';'))));
  size_t slash = type.find('/');
  Part.PrimaryType = type.substr(0, slash);
  Part.SecondaryType = slash == std::string::npos ? std::string() : type.substr(slash + 1);
  const std::string* cd = Find(headers, "content-disposition");
  if (cd) Part.FileName = Param(*cd, "filename");
  if (Part.FileName.empty() && ct) Part.FileName = Param(*ct, "name");

  // Depth bounds the recursion: a multipart at the limit, or one without a boundary, falls through
  // and is stored as a leaf with its body as content.
  if (Part.PrimaryType == "multipart" && ct && Depth < kMailTextMaxDepth) {
    const std::string boundary = Param(*ct, "boundary");
    if (!boundary.empty()) {
      for (std::string_view sub : SplitMultipart(body, boundary)) {
        // The part is created in its final place and filled there. The recursion grows only the
        // new part's own list, so the reference to it stays valid.
        Part.SubParts.emplace_back();
        ParsePart(sub, Depth + 1, Part.SubParts.back(), nullptr);
      }
      return;
    }
  }
  // A missing or unknown encoding copies the body unchanged.
  const std::string* cte = Find(headers, "content-transfer-encoding");
  const std::string encoding = cte ? platform::LowerAscii(*cte) : std::string();
  if (encoding == "base64")
    Part.Decoded = DecodeBase64(body);
  else if (encoding == "quoted-printable")
    Part.Decoded = DecodeQuotedPrintable(body);
  else
    Part.Decoded.assign(body);
}

}  // namespace

bool ParseMailTextMinimal(std::string_view Raw, TMailText& Mail) {
  Mail = TMailText{};
  ParsePart(Raw, 0, Mail.Whole, &Mail.Subject);
  // No input is refused: text without usable headers becomes a text/plain part.
  return true;
}
