// ConverterFactory: the one process-wide object that makes the converter's
// writer and reader for each conversion. The streams are not owned; they and
// the writer must outlive what is made over them.
#pragma once

#include <memory>

#include "converters/rtfplain/rtf_reader.h"
#include "converters/rtfplain/writer.h"
#include "platform/text_file_stream.h"

namespace rtfplain {

class ConverterFactory {
 public:
  static ConverterFactory& Instance();

  std::unique_ptr<Writer> CreateWriter(platform::TextFileWriter& output);
  std::unique_ptr<RtfReader> CreateReader(platform::TextFileReader& input, Writer& writer);
};

}  // namespace rtfplain
