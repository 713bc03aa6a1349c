// TMailText: a message text parsed into what the Outlook Express store
// reader walks: the subject and the tree of MIME parts, each with its type,
// file name, raw text (its header lines included) and decoded content.
// TMailTextParser is the one seam between the reader and a MIME parser: any
// function that fills a TMailText from the raw bytes of a message will do.
// ParseMailTextMinimal is the reader's own small parser: header lines
// (folded lines joined), Content-Type with its boundary and name,
// Content-Disposition's filename, base64 and quoted-printable content,
// nested multiparts; header texts are kept as they stand (no encoded-word
// or charset decoding). It never throws and stays within its input;
// multiparts nested deeper than kMailTextMaxDepth are kept as one leaf.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TMailTextPart {
  std::string PrimaryType;    // lower case: "text", "multipart", "message", ...
  std::string SecondaryType;  // lower case: "plain", "mixed", "rfc822", ...
  std::string FileName;
  std::string Raw;            // the part's text as it stands, its header lines included
  std::string Decoded;        // the content after its transfer decoding; empty for a multipart
  std::vector<TMailTextPart> SubParts;
};

struct TMailText {
  std::string Subject;
  TMailTextPart Whole;  // the message itself; its sub-parts are the top-level parts
};

// Fills Mail (replacing what it held) from Raw; false when Raw cannot be
// parsed as a message.
using TMailTextParser = std::function<bool(std::string_view Raw, TMailText& Mail)>;

inline constexpr int kMailTextMaxDepth = 16;

bool ParseMailTextMinimal(std::string_view Raw, TMailText& Mail);
