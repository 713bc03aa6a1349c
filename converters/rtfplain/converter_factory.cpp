/*
 * Builds the writer and reader of one conversion behind a static object without state; the writer
 * has to be made first, because the reader is made over it.
 */
#include "converters/rtfplain/converter_factory.h"

#include "converters/rtfplain/text_writer.h"

namespace rtfplain {

ConverterFactory& ConverterFactory::Instance() {
  static ConverterFactory factory;
  return factory;
}

std::unique_ptr<Writer> ConverterFactory::CreateWriter(platform::TextFileWriter& output) {
  return std::make_unique<TextWriter>(output);
}

std::unique_ptr<RtfReader> ConverterFactory::CreateReader(platform::TextFileReader& input,
                                                          Writer& writer) {
  return std::make_unique<RtfReader>(input, writer);
}

}  // namespace rtfplain
