/*
 * Walks the leaf parts of a parsed MIME message as sub-files. Start loads and parses the file,
 * lists its leaf parts and moves to the first one whose name has a wanted extension; GoNext moves
 * on and Read copies the current part's text. The list points into the parsed message, so both
 * live and die together in Finish. Failures go through End, which logs and then finishes, after
 * which GoNext and Read give false.
 */
#include "readers/archive/mht_spider.h"

#include <sys/stat.h>

#include <exception>

#include "engine/common/path_helpers.h"
#include "platform/io_error.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "readers/archive/entry_name.h"

namespace {

bool SameNameNoCase(std::string_view a, std::string_view b) {
  return platform::LowerAscii(a) == platform::LowerAscii(b);
}

std::string Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

void TMHTSpider::End(const std::string& Message_) {
  // An item passed over, or damaged.
  if (!Message_.empty()) ConfLog(Conf_, Message_, TIndxLog::kNotice);
  Finish();
}

bool TMHTSpider::Start(const std::string& FileName, const std::vector<std::string>& Extensions,
                       TSpiderFile& Doc, double Date_) {
  Finish();
  try {
    Path = FileName;
    Date = Date_;
    extensions_ = Extensions;
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Checked before loading, so that an oversized file is not brought into memory.
    if (st.st_size > kMaxFileBytes) {
      End("[MHT] File of more than " + std::to_string(kMaxFileBytes) +
          " bytes not opened filename=" + FileName);
      return false;
    }
    TMemoryStream file;
    platform::IoError failure;
    if (!file.LoadFromFile(FileName, &failure)) {
      End(failure.ErrorAfter("[MHT] Cannot read filename=" + FileName));
      return false;
    }
    Message = std::make_unique<TMimeMessage>();
    if (!Message->Parse(file.View())) {
      End("[MHT] Not a MIME message filename=" + FileName + " " + Message->Error);
      return false;
    }
    Collect(Message->Root, 0);
    // The cursor stands before the first part, because GoNextPart steps forward before it looks.
    PartIndex = -1;
    return GoNextPart(Doc);
  } catch (const std::exception& e) {
    End("Exception TMHTSpider.Start filename=" + FileName + " " + e.what());
    return false;
  }
}

void TMHTSpider::Collect(const TMimePart& Part, int Depth) {
  // A multipart is never listed itself: one with no sub-parts, or one nested deeper than
  // kMaxDepth, adds nothing to parts_.
  if (Part.IsMultipart() && !Part.SubParts.empty() && Depth <= TMimeMessage::kMaxDepth) {
    for (const TMimePart& sub : Part.SubParts) Collect(sub, Depth + 1);
    return;
  }
  if (!Part.IsMultipart()) parts_.push_back(&Part);
}

std::string TMHTSpider::PartName(const TMimePart& Part) const {
  const std::string* location = Part.FindHeader("Content-Location");
  // For the root part the location may be among the message's own headers instead, so those are
  // searched too, ignoring case; the first match wins.
  if (!location && &Part == &Message->Root) {
    for (const TMimeHeaderLine& line : Message->Header.OtherHeaders)
      if (SameNameNoCase(line.Name, "Content-Location")) {
        location = &line.Value;
        break;
      }
  }
  std::string name;
  if (location) {
    std::string value = Trimmed(*location);
    // Without a query or fragment find_first_of gives npos, and the minimum keeps the whole value.
    // For "pages\a.htm?v=1" the cut and the slash change leave "pages/a.htm", named "a.htm".
    value.resize(std::min(value.find_first_of("?#"), value.size()));
    for (char& c : value)
      if (c == '\\') c = '/';
    name = SafeEntryName(MyExtractFileName(value));
  }
  // A part of subtype HTML without a usable location becomes "file.html", so it can still match a
  // wanted extension. Several such parts share one name.
  if (name.empty()) name = "file." + platform::LowerAscii(Part.SecondaryType);
  return name;
}

bool TMHTSpider::GoNext(TSpiderFile& Doc) {
  try {
    return GoNextPart(Doc);
  } catch (const std::exception& e) {
    End("Exception TMHTSpider.GoNext filename=" + Path + " " + e.what());
    return false;
  }
}

bool TMHTSpider::GoNextPart(TSpiderFile& Doc) {
  if (!Message) return false;
  for (;;) {
    ++PartIndex;
    if (PartIndex >= static_cast<int32_t>(parts_.size())) {
      // Running out of parts releases the message at once; later calls stop at the Message check.
      Finish();
      return false;
    }
    const TMimePart& part = *parts_[static_cast<size_t>(PartIndex)];
    const std::string name = PartName(part);
    const std::string ext = LowerFileExt(name);
    bool wanted = false;
    // Extensions are compared in lower case on both sides, and a name without one matches nothing,
    // even an empty wanted extension.
    for (const std::string& e : extensions_)
      wanted = wanted || (!ext.empty() && ext == LowerFileExt(e));
    if (!wanted) continue;
    Doc.Size = static_cast<int64_t>(part.Decoded.size());
    Doc.Path = Path + "/" + name;
    Doc.Date = Date;
    return true;
  }
}

bool TMHTSpider::Read(std::unique_ptr<TMemoryStream>& Stream) {
  Stream.reset();
  if (!Message || PartIndex < 0 || PartIndex >= static_cast<int32_t>(parts_.size())) return false;
  const TMimePart& part = *parts_[static_cast<size_t>(PartIndex)];
  // A part that is not text, or is too large, gives false but leaves the cursor and the message in
  // place, so GoNext can go on.
  if (!part.IsText()) return false;
  if (static_cast<int64_t>(part.Decoded.size()) > kMaxPartBytes) {
    ConfLogOf(Conf_)(
        [&] {
          return "[MHT] Part of more than " + std::to_string(kMaxPartBytes) +
                 " bytes not read filename=" + Path;
        },
        TIndxLog::kDetail);
    return false;
  }
  try {
    // The part's bytes are copied, not moved out, so the same part can be read again.
    Stream = std::make_unique<TMemoryStream>(part.Decoded);
  } catch (const std::exception& e) {
    End("Exception TMHTSpider.Read filename=" + Path + " " + e.what());
    return false;
  }
  return true;
}

void TMHTSpider::Finish() {
  // The pointers go before the message they point into. Path, Date and extensions_ stay until the
  // next Start.
  parts_.clear();
  Message.reset();
  PartIndex = -1;
}
