#include "converters/rtfplain/convert_rtf.h"

#include "converters/rtfplain/converter_factory.h"
#include "platform/text_file_stream.h"

namespace rtfplain {

int32_t ConvertRtfToText(const char* rtf_path, const char* text_path) noexcept {
  if (!rtf_path || !text_path) return 0;
  try {
    platform::TextFileReader input(rtf_path);
    platform::TextFileWriter output(text_path);
    if (!output.IsOpen()) return 0;
    ConverterFactory& factory = ConverterFactory::Instance();
    {
      std::unique_ptr<Writer> writer = factory.CreateWriter(output);
      std::unique_ptr<RtfReader> reader = factory.CreateReader(input, *writer);
      while (reader->step()) {
      }
    }
    output.Close();
  } catch (...) {
    // Out of memory: what was written stays; the caller reads what is there.
  }
  return 0;
}

}  // namespace rtfplain
