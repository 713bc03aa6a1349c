// TArchSpiderIface: what the folder walker needs of a container reader
// (archives, saved web pages, compiled help files). The walker opens one
// container at a time: Start with the configured extensions gives the first
// wanted entry, GoNext each further one, Read the current entry's content,
// Finish releases everything. Start and GoNext fill only Doc's Path (the
// container's path, "/", and the entry's inner path), Size (64-bit) and Date;
// the walker sets the rest. Used on the indexing thread only; nothing throws
// across this interface (failures are answered as false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/memory_stream.h"
#include "engine/common/spider_file.h"

class TArchSpiderIface {
 public:
  virtual ~TArchSpiderIface() = default;

  // Opens FileName and gives its first entry whose extension is one of
  // Extensions (lower case, with the dot); false when there is none or the
  // file is not a container.
  virtual bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
                     TSpiderFile& Doc) = 0;
  // The next wanted entry; false at the end.
  virtual bool GoNext(TSpiderFile& Doc) = 0;
  // The current entry's content as a new stream positioned at 0; false (and
  // Stream empty) when it cannot be extracted (a damaged entry: it is not
  // indexed). True with no stream: the entry's bytes cannot be read here
  // (encrypted, a method no reader has), and the walker indexes it by its
  // name with no text.
  virtual bool Read(std::unique_ptr<TMemoryStream>& Stream) = 0;
  // Closes the container; safe to call more than once.
  virtual void Finish() = 0;

 protected:
  TArchSpiderIface() = default;
};

// Makes a container reader for the walker; an empty factory means archives
// are not opened.
using TArchSpiderFactory = std::function<std::unique_ptr<TArchSpiderIface>()>;
