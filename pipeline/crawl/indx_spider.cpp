#include "pipeline/crawl/indx_spider.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "engine/common/big_file_stream.h"
#include "engine/common/file_read.h"
#include "engine/common/guarded_step.h"
#include "engine/common/path_helpers.h"
#include "engine/common/temp_names_in_use.h"
#include "engine/words/html_title.h"
#include "engine/words/text_filters.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/html_charset.h"
#include "pipeline/crawl/read_buffer.h"
#include "pipeline/crawl/source_readers.h"
#include "pipeline/crawl/text_file_reader.h"
#include "pipeline/crawl/xls_cell_text.h"
#include "platform/dyn_lib.h"
#include "platform/ini_file.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "readers/audio/audio_info.h"
#include "readers/audio/wma_file.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/firefox/moz_hist_data.h"
#include "readers/iehistory/ie_hist.h"
#include "readers/mail/mail.h"
#include "readers/wab/my_wab.h"

namespace {

// The export of docplain and rtfplain: (source path, text path).
using TTextConvertProc = int32_t (*)(const char* source_path, const char* text_path);

constexpr std::string_view kDocplainExport = "_myconvert@8";
constexpr std::string_view kRtfplainExport = "_convertrtftotext@8";

// Deletes a temporary file when the scope ends, whatever happened in it.
class ScopedFileRemoval {
 public:
  explicit ScopedFileRemoval(std::string path) : path_(std::move(path)) {}
  ~ScopedFileRemoval() { ::unlink(path_.c_str()); }
  ScopedFileRemoval(const ScopedFileRemoval&) = delete;
  ScopedFileRemoval& operator=(const ScopedFileRemoval&) = delete;

 private:
  std::string path_;
};

// The name part of a path or attachment name: the text after the last "/"
// or "\" (mail clients hand attachment names in either form).
std::string_view NamePart(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The buffer calls of ReadFileHead for its two kinds of buffer: a
// std::string clears the bytes it grows by, a TReadBuffer leaves them.
void ResizeBytes(std::string& Bytes, size_t N) {
  Bytes.resize(N);
}
void ResizeBytes(TReadBuffer& Bytes, size_t N) {
  Bytes.Resize(N);
}
char* BytesData(std::string& Bytes) {
  return Bytes.data();
}
char* BytesData(TReadBuffer& Bytes) {
  return Bytes.Data();
}
size_t BytesSize(const std::string& Bytes) {
  return Bytes.size();
}
size_t BytesSize(const TReadBuffer& Bytes) {
  return Bytes.Size();
}

// Bytes := the first MaxBytes bytes of the file FileName, or of Stream when
// one is given; Cut tells whether there was more. False when the file cannot
// be read, logged as a whole-file read is. Bytes keeps its capacity, so a
// buffer handed in again for every document is allocated once; a
// TReadBuffer is never cleared before the read overwrites it.
template <typename Buffer>
bool ReadFileHead(TIndxConfBase* Conf, const std::string& FileName, const TMemoryStream* Stream,
                  size_t MaxBytes, Buffer& Bytes, bool& Cut) {
  Cut = false;
  try {
    if (Stream) {
      const std::string_view all(Stream->Memory(), static_cast<size_t>(Stream->GetSize()));
      Cut = all.size() > MaxBytes;
      const std::string_view head = all.substr(0, MaxBytes);
      ResizeBytes(Bytes, head.size());
      if (!head.empty()) std::memcpy(BytesData(Bytes), head.data(), head.size());
      return true;
    }
    int64_t size = -1;
    int open_error = 0;
    platform::FileHandle file = OpenFileByMode(FileName, kFileModeReadShared, &open_error, &size);
    if (!file.Valid()) {
      platform::IoError failure;
      failure.Note(FileName, open_error, "open");
      throw std::runtime_error(failure.ErrorAfter("cannot open"));
    }
    // A failed read names the system's error (the line names the file).
    const auto read_failed = [&file] {
      return std::runtime_error(file.Failure().ErrorAfter("cannot read"));
    };
    // One read(2) of the size the open's fstat gave and one byte more. When
    // it gives exactly that size the file is read whole and no read is
    // spent to meet the end. Fewer bytes (and not none) is a read cut short:
    // it is read on until the count or the end. The whole count means the
    // file grew since its size was taken.
    size_t want = MaxBytes;
    if (size >= 0 && static_cast<uint64_t>(size) < MaxBytes) want = static_cast<size_t>(size) + 1;
    // A string clears only room that it never had: the bytes the read does
    // not reach are cut off below.
    if (BytesSize(Bytes) < want) ResizeBytes(Bytes, want);
    int64_t n = file.ReadOnce(BytesData(Bytes), want);
    if (n < 0) throw read_failed();
    if (n > 0 && n != size && static_cast<size_t>(n) < want) {
      // An error after some bytes ends the read there, as the end would.
      const int64_t more = file.Read(BytesData(Bytes) + n, want - static_cast<size_t>(n));
      if (more > 0) n += more;
    }
    ResizeBytes(Bytes, static_cast<size_t>(n));
    // A file that grew since its size was taken is read on up to the bound.
    // The end is probed through a small buffer: most files end where their
    // size said, and a buffer of a whole chunk would be allocated and zeroed
    // for every file only to read nothing into it.
    constexpr size_t kChunk = 65536;
    char probe[4096];
    while (static_cast<size_t>(n) == want && BytesSize(Bytes) < MaxBytes) {
      const size_t old = BytesSize(Bytes);
      want = std::min(sizeof probe, MaxBytes - old);
      n = file.Read(probe, want);
      if (n < 0) throw read_failed();
      if (n == 0) break;
      ResizeBytes(Bytes, old + static_cast<size_t>(n));
      std::memcpy(BytesData(Bytes) + old, probe, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < want) break;
      const size_t at = BytesSize(Bytes);
      want = std::min(kChunk, MaxBytes - at);
      if (want == 0) break;
      ResizeBytes(Bytes, at + want);
      n = file.Read(BytesData(Bytes) + at, want);
      if (n < 0) throw read_failed();
      ResizeBytes(Bytes, at + static_cast<size_t>(n));
    }
    if (BytesSize(Bytes) == MaxBytes) {
      char more = 0;
      Cut = file.Read(&more, 1) == 1;
    }
    return true;
  } catch (const std::exception& e) {
    try {
      ConfLogOf(Conf)(
          [&] { return "Exception ReadFileToString filename=" + FileName + " " + e.what(); },
          TIndxLog::kError);
    } catch (...) {
      // Out of memory even for the log line: the result still says it failed.
    }
    ResizeBytes(Bytes, 0);
    return false;
  } catch (...) {
    try {
      ConfLogOf(Conf)([&] { return "Exception ReadFileToString filename=" + FileName; },
                      TIndxLog::kError);
    } catch (...) {
      // Out of memory even for the log line: the result still says it failed.
    }
    ResizeBytes(Bytes, 0);
    return false;
  }
}

// A buffer kept from one document to the next gives its memory back when a
// large document made it grow beyond this.
constexpr size_t kKeptBufferBytes = size_t{1} << 20;

void ReleaseIfLarge(std::string& Buffer) {
  if (Buffer.capacity() > kKeptBufferBytes) std::string().swap(Buffer);
}

void ReleaseIfLarge(TReadBuffer& Buffer) {
  if (Buffer.Capacity() > kKeptBufferBytes) Buffer.Release();
}

}  // namespace

bool TINDXSPIDER::ReadDocumentBytes(const std::string& FileName, const TMemoryStream* Stream,
                                    const std::string& DocName, std::string& Bytes) const {
  bool cut = false;
  if (!ReadFileHead(Conf, FileName, Stream, kMaxDocumentTextBytes, Bytes, cut)) return false;
  if (cut) {
    CutAtTextCharBoundary(Bytes);
    LogTextCut(DocName);
  }
  return true;
}

bool TINDXSPIDER::ReadDocumentBytes(const std::string& FileName, const TMemoryStream* Stream,
                                    const std::string& DocName, TReadBuffer& Bytes) const {
  bool cut = false;
  if (!ReadFileHead(Conf, FileName, Stream, kMaxDocumentTextBytes, Bytes, cut)) return false;
  if (cut) {
    Bytes.Resize(TextCharBoundary(Bytes.View()));
    LogTextCut(DocName);
  }
  return true;
}

void TINDXSPIDER::LogTextCut(const std::string& DocName) const {
  LogLine(
      [&] {
        return "[SPIDER] Text longer than " + std::to_string(kMaxDocumentTextBytes) +
               " bytes, only its first part is indexed filename=" + DocName;
      },
      TIndxLog::kNotice);
}

TINDXSPIDER::TINDXSPIDER(TINDXCONF* conf, TIndxSpiderLinks Links)
    : Conf(conf),
      LogLine(conf ? &conf->Log : nullptr),
      links_(std::move(Links)),
      flash_lock_(links_.FlashLock ? links_.FlashLock : &own_flash_lock_),
      walker_(std::make_unique<TINDXDirsSpider>(*conf, links_.ArchFactory)) {
  TFlashMailLinks mail;
  mail.OnMail = links_.FlashIndxCallBack;
  mail.OnStoreChange = links_.StartOETimer;
  mail.OnStoreRename = links_.OERenamed;
  mail.StopStoreTimer = links_.StopOETimer;
  mail.OnReadAttachment = [this](const std::string& Name, const TMemoryStream* Stream,
                                 std::string& Text) { return ReadAttachment(Name, Stream, Text); };
  mail.MapiProvider = links_.MapiProvider;
  flash_mail_ = std::make_unique<TFlashMail>(conf, std::move(mail));
}

TINDXSPIDER::~TINDXSPIDER() {
  StopMonitors();
}

void TINDXSPIDER::ConvertCharset(std::string_view Text, std::string& Result) const {
  HtmlToSystemCodePage(Text, Result);
}

void TINDXSPIDER::ReleasePageBuffers() {
  ReleaseIfLarge(page_bytes_);
  page_utf8_.clear();
  ReleaseIfLarge(page_utf8_);
}

bool TINDXSPIDER::ReadSource(TIndxBaseThread* Thread, int32_t Category, int32_t Format,
                             const std::string& FileName, const TMemoryStream* Stream,
                             std::string& Text, TSpiderFile& Doc) {
  Text.clear();
  try {
    if (Stream && (Category == icNone || Format == ifNone)) {
      if (FileName.empty()) return false;
      if (!Conf->GetFileFormat(NamePart(FileName), true, Category, Format)) return false;
    }
    switch (SourceReaderFor(Category, Format)) {
      case TSourceReader::NotRead:
        return false;
      case TSourceReader::NameOnly:
        return true;
      case TSourceReader::Word:
        return ReadDOCFile(FileName, Stream, Text);
      case TSourceReader::Excel:
        return ReadXLSFile(Thread, FileName, Text, Stream);
      case TSourceReader::PlainText:
        // Read straight into Text: valid UTF-8 is then neither copied nor
        // converted.
        ReleaseIfLarge(Text);
        if (!ReadDocumentBytes(FileName, Stream, FileName.empty() ? Doc.Path : FileName, Text))
          return false;
        PlainTextToUtf8InPlace(Text);
        return true;
      case TSourceReader::Html:
        return ReadHTMLFile(Thread, FileName, Text, Stream);
      case TSourceReader::Rtf:
        return ReadRTFFile(FileName, Stream, Text);
      case TSourceReader::Pdf:
        return ReadPDFFile(Thread, FileName, Text, Stream);
      case TSourceReader::Audio:
        return ReadAudioFile(Stream, Doc);
      case TSourceReader::NoDocText:
        Doc.Text.clear();
        return true;
      case TSourceReader::Favorite:
        // A shortcut inside an archive has no file of its own to read.
        return Stream ? true : ReadFavoritesFIle(Doc);
    }
    return false;
  } catch (const std::exception& e) {
    LogLine(
        [&] { return "Exception TINDXSpider.ReadSource filename=" + FileName + " " + e.what(); },
        TIndxLog::kNotice);
  } catch (...) {
    LogLine([&] { return "Exception TINDXSpider.ReadSource filename=" + FileName; },
            TIndxLog::kNotice);
  }
  Text.clear();
  return false;
}

bool TINDXSPIDER::ReadAttachment(const std::string& Name, const TMemoryStream* Stream,
                                 std::string& Text) {
  TSpiderFile doc;
  return ReadSource(nullptr, 0, 0, Name, Stream, Text, doc);
}

void TINDXSPIDER::ConvertWithLibrary(const std::string& Library, std::string_view Export,
                                     const std::string& FileName, const TMemoryStream* Stream,
                                     std::string& Text) {
  Text.clear();
  // Declared first so that it is released last, after the files are gone.
  platform::DynLib lib;
  if (!lib.OpenInstalled(Library)) {
    LogLine(
        [&] {
          return "[SPIDER] Can't load " + Library + " filename=" + FileName + " " + lib.Error();
        },
        TIndxLog::kNotice);
    return;
  }
  const auto convert = lib.Function<TTextConvertProc>(Export);
  if (!convert) {
    LogLine(
        [&] {
          return "[SPIDER] No " + std::string(Export) + " in " + Library + " filename=" + FileName;
        },
        TIndxLog::kNotice);
    return;
  }
  if (Conf->TempDir.empty()) {
    LogLine([&] { return "[SPIDER] No TEMP folder for " + Library + " filename=" + FileName; },
            TIndxLog::kNotice);
    return;
  }
  std::string out_name;
  Conf->GetTempFileName(out_name);
  ScopedFileRemoval out_removal(out_name);
  const TTempNameInUse out_in_use(out_name);
  if (Stream) {
    const std::string image_name = out_name + "_d";
    ScopedFileRemoval image_removal(image_name);
    const TTempNameInUse image_in_use(image_name);
    if (!Stream->SaveToFile(image_name)) {
      LogLine(
          [&] { return "[SPIDER] Can't save image for " + Library + " filename=" + image_name; },
          TIndxLog::kNotice);
      return;
    }
    convert(image_name.c_str(), out_name.c_str());
  } else {
    convert(FileName.c_str(), out_name.c_str());
  }
  // The converter's result is not used: what it left in the text file counts.
  std::string bytes;
  if (ReadDocumentBytes(out_name, nullptr, FileName, bytes)) Text = std::move(bytes);
  if (Text.empty())
    LogLine([&] { return "[SPIDER] No text from " + Library + " filename=" + FileName; },
            TIndxLog::kNotice);
}

bool TINDXSPIDER::ReadDOCFile(const std::string& FileName, const TMemoryStream* Stream,
                              std::string& Text) {
  if (!RunGuarded(
          "Exception TINDXSpider.ReadDOCFile=" + FileName, LogLine.At(TIndxLog::kNotice),
          [&] { ConvertWithLibrary(DocplainLibrary, kDocplainExport, FileName, Stream, Text); }))
    Text.clear();
  return true;
}

bool TINDXSPIDER::ReadRTFFile(const std::string& FileName, const TMemoryStream* Stream,
                              std::string& Text) {
  if (!RunGuarded(
          "Exception TINDXSpider.ReadRTFFile=" + FileName, LogLine.At(TIndxLog::kNotice),
          [&] { ConvertWithLibrary(RtfplainLibrary, kRtfplainExport, FileName, Stream, Text); }))
    Text.clear();
  return true;
}

bool TINDXSPIDER::ReadPDFFile(TIndxBaseThread* Thread, const std::string& FileName,
                              std::string& Text, const TMemoryStream* Stream) {
  Text.clear();
  const TAddplainConvertProc convert = Conf->AddplainConvert;
  if (!convert) {
    LogLine([&] { return "[SPIDER] addplain.dll not loaded filename=" + FileName; },
            TIndxLog::kNotice);
    return true;
  }
  if (Conf->TempDir.empty()) {
    LogLine([&] { return "[SPIDER] No TEMP folder for addplain.dll filename=" + FileName; },
            TIndxLog::kNotice);
    return true;
  }
  try {
    std::string out_name;
    Conf->GetTempFileName(out_name);
    ScopedFileRemoval out_removal(out_name);
    const TTempNameInUse out_in_use(out_name);
    if (Stream) {
      // The size argument is 32-bit: a larger image cannot be handed over.
      if (Stream->GetSize() > std::numeric_limits<int32_t>::max()) {
        LogLine([&] { return "[SPIDER] Image too large for addplain.dll filename=" + FileName; },
                TIndxLog::kNotice);
        return true;
      }
      convert(nullptr, Stream->Memory(), static_cast<int32_t>(Stream->GetSize()), out_name.c_str());
    } else {
      convert(FileName.c_str(), nullptr, 0, out_name.c_str());
    }
    if (ReadDocumentBytes(out_name, nullptr, FileName, page_bytes_))
      HtmlToText(Thread, HtmlTextAsUtf8(page_bytes_.View(), page_utf8_), Text);
    ReleasePageBuffers();
    if (Text.empty())
      LogLine([&] { return "[SPIDER] No text from addplain.dll filename=" + FileName; },
              TIndxLog::kNotice);
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception TINDXSpider.ReadPDFFile=" + FileName + " " + e.what(); },
            TIndxLog::kNotice);
    Text.clear();
  } catch (...) {
    LogLine([&] { return "Exception TINDXSpider.ReadPDFFile=" + FileName; }, TIndxLog::kNotice);
    Text.clear();
  }
  return true;
}

bool TINDXSPIDER::ReadHTMLFile(TIndxBaseThread* Thread, const std::string& FileName,
                               std::string& Text, const TMemoryStream* Stream) {
  Text.clear();
  // The page's bytes, and its converted text when the charset step changes
  // it, stay in buffers kept for the next page.
  if (!RunGuarded("Exception TINDXSpider.ReadHTMLFile=" + FileName, LogLine.At(TIndxLog::kNotice),
                  [&] {
                    if (ReadDocumentBytes(FileName, Stream, FileName, page_bytes_))
                      HtmlPageToText(Thread, HtmlTextAsUtf8(page_bytes_.View(), page_utf8_), Text);
                  }))
    Text.clear();
  ReleasePageBuffers();
  return true;
}

bool TINDXSPIDER::ReadXLSFile(TIndxBaseThread* Thread, const std::string& FileName,
                              std::string& Text, const TMemoryStream* Stream) {
  Text.clear();
  if (!xls_) xls_ = std::make_unique<TXLSCellText>();
  std::string name = FileName;
  std::unique_ptr<ScopedFileRemoval> image;
  if (Stream) {
    Conf->GetTempFileName(name);
    image = std::make_unique<ScopedFileRemoval>(name);
    if (!Stream->SaveToFile(name)) return true;
  }
  std::string error;
  if (!xls_->ReadWorkbook(Thread, name, Text, error))
    LogLine([&] { return "Exception TINDXSpider.ReadXLSFile=" + FileName + " " + error; },
            TIndxLog::kNotice);
  if (xls_->TextCut())
    LogLine(
        [&] {
          return "[SPIDER] Text longer than " + std::to_string(kMaxDocumentTextBytes) +
                 " bytes, only its first part is indexed filename=" + FileName;
        },
        TIndxLog::kNotice);
  return true;
}

bool TINDXSPIDER::ReadAudioFile(const TMemoryStream* Stream, TSpiderFile& Doc) {
  Doc.Text.clear();
  Doc.AudioTitle.clear();
  Doc.AudioArtist.clear();
  Doc.AudioAlbum.clear();
  Doc.AudioGenre.clear();
  Doc.Duration = -1;
  const std::string ext = LowerFileExt(Doc.Path);
  if (ext == ".wma") {
    TWMAfile wma;
    const bool read =
        Stream ? (wma.ReadFromBytes(Stream->Bytes()), true) : wma.ReadFromFile(Doc.Path);
    if (read && wma.Valid) {
      Doc.AudioTitle = wma.Title;
      Doc.AudioArtist = wma.Artist;
      Doc.AudioAlbum = wma.Album;
      Doc.AudioGenre = wma.Genre;
      Doc.Duration =
          static_cast<int32_t>(std::min<double>(std::nearbyint(wma.Duration * 1000.0), INT32_MAX));
    }
    return true;
  }
  if (ext != ".mp2" && ext != ".mp3" && ext != ".mpga" && ext != ".wav") return true;
  TAudioInfo info;
  if (Stream) {
    info.ReadFromMemory(reinterpret_cast<const uint8_t*>(Stream->Memory()), Stream->GetSize());
  } else if (!info.ReadFromFile(Doc.Path)) {
    LogLine([&] { return "Exception TINDXSpider.ReadAudioFile=" + Doc.Path; }, TIndxLog::kNotice);
    return true;
  }
  if (info.Tag.Exists) {
    Doc.AudioTitle = platform::ToUtf8Guess(info.Tag.Title);
    Doc.AudioArtist = platform::ToUtf8Guess(info.Tag.Artist);
    Doc.AudioAlbum = platform::ToUtf8Guess(info.Tag.Album);
    Doc.AudioGenre = info.Tag.GenreName;
  }
  if (info.Header.Valid)
    Doc.Duration = static_cast<int32_t>(std::min<int64_t>(info.Duration, INT32_MAX));
  return true;
}

bool TINDXSPIDER::ReadFavoritesFIle(TSpiderFile& Doc) {
  Doc.Text.clear();
  try {
    platform::IniFile ini;
    if (!ini.Load(Doc.Path)) {
      LogLine([&] { return "Exception TINDXSpider.ReadFavoritesFIle=" + Doc.Path; },
              TIndxLog::kNotice);
      return false;
    }
    Doc.Url = platform::ToUtf8Guess(ini.ReadString("InternetShortcut", "URL", ""));
    return true;
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception TINDXSpider.ReadFavoritesFIle=" + Doc.Path + " " + e.what(); },
            TIndxLog::kNotice);
    return false;
  } catch (...) {
    LogLine([&] { return "Exception TINDXSpider.ReadFavoritesFIle=" + Doc.Path; },
            TIndxLog::kNotice);
    return false;
  }
}
