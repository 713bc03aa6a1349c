// TMHTSpider: the parts of a saved web page (MHT, a MIME message) as a
// cursor of sub-files, the MHT kind of the walker's container reader. The
// file is parsed once by the MIME adapter (readers/mail/mime_adapter.h);
// every leaf part of its tree is a sub-file (a message without parts is one
// sub-file, its body). A part's name is the last path element of its
// Content-Location (a query or fragment cut off, made safe like an archive
// entry's name), else "file." and its lower-case subtype; Doc's Path is the
// container's path, "/" and that name, its Size the part's decoded length,
// its Date the container's date. Only parts whose name has a wanted
// extension are given. Read gives the decoded text of a text part; other
// parts are not read.
//
// A file that is not a MIME message, larger than kMaxFileBytes, or any
// failure while naming or reading a part ends this container with a log line
// and never reaches the caller. One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/memory_stream.h"
#include "engine/common/spider_file.h"
#include "readers/mail/mime_adapter.h"
#include "readers/reader_conf.h"

class TMHTSpider {
 public:
  static constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;
  static constexpr int64_t kMaxPartBytes = 64 * 1024 * 1024;

  // Conf (for the log) is not owned and must outlive the object.
  explicit TMHTSpider(TReaderConf* Conf) : Conf_(Conf) {}

  bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
             TSpiderFile& Doc, double Date);
  bool GoNext(TSpiderFile& Doc);
  // On true, Stream holds the current text part's decoded bytes.
  bool Read(std::unique_ptr<TMemoryStream>& Stream);
  void Finish();

 private:
  bool GoNextPart(TSpiderFile& Doc);
  void Collect(const TMimePart& Part, int Depth);
  std::string PartName(const TMimePart& Part) const;
  void End(const std::string& Message);

  TReaderConf* Conf_;
  std::unique_ptr<TMimeMessage> Message;
  std::vector<const TMimePart*> parts_;  // the leaf parts of Message, in order
  int32_t PartIndex = -1;
  std::string Path;
  double Date = 0;
  std::vector<std::string> extensions_;
};
