// TINDXSPIDER: the crawler. It hands the indexing run one found item at a
// time and reads each item's body; all of it runs on the indexing thread.
//
// Built so far: the reader dispatch. ReadSource turns one file, or one
// in-memory image of a file (an archive entry, a mail attachment), into the
// text that is indexed, choosing the reader by the item's category and
// format:
//   1/3 plain text    the bytes through the plain-text charset step
//                     (text_file_reader.h)
//   1/4 HTML          the HTML charset step (html_charset.h), then HtmlToText
//   1/1 Word          docplain ("docplain.dll"), loaded, called and released
//                     for every document
//   1/5 RTF           rtfplain ("rtfplain.dll"), the same way
//   1/14 PDF          addplain, bound once by the configuration; its output
//                     is an HTML page and goes through the HTML steps
//   1/10, 4, 5        no text: indexed by name, date and size
//   6/9 favourites    the "URL" of the .url file's "InternetShortcut" section
//   2, 7, 8, 9        not read here (mail, history and contacts have their
//                     own sources; the walker expands archives)
// Converter libraries are loaded by absolute path from the install folder
// only. Their temporary files are named by TINDXCONF.GetTempFileName in the
// "TEMP" folder (a memory image is first saved under that name + "_d") and
// are deleted before the reader returns, whatever happened.
//
// Readers of later parts of the system are not built yet: Excel workbooks
// (1/2) and the audio tags (3/11) answer True with no text, as a missing
// converter does, so those items are still indexed by name, date and size.
//
// No reader failure stops the crawl: a missing converter, a converter that
// fails or a damaged document gives a log line and True with no text. Only a
// plain-text file that cannot be read, a .url file that cannot be parsed and
// the categories read elsewhere answer False.
//
// Not built yet: the crawl itself (the sources, Spider_Start, Spider_Go,
// Spider_Finish, ReadDocBody, live mode with its queue and monitors, Init and
// Clear of the reader objects). They join this class; the constructor then
// takes the timers, the engine's callbacks, the queue lock and the user list
// beside the configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/memory_stream.h"
#include "engine/spider_file.h"

class TINDXCONF;
class TIndxBaseThread;

class TINDXSPIDER {
 public:
  // Conf: the engine's configuration (not owned; it must outlive the
  // crawler); it names the temporary files, holds the bound addplain and
  // chmplain functions and the log.
  explicit TINDXSPIDER(TINDXCONF* Conf);
  TINDXSPIDER(const TINDXSPIDER&) = delete;
  TINDXSPIDER& operator=(const TINDXSPIDER&) = delete;

  // ---- reader dispatch ----

  // Text := the text of the file FileName or of the image Stream (when one
  // is given). With a Stream and Category or Format 0, both come from
  // FileName's name (default lists included). True when the item may be
  // indexed with Text. Text may be Doc.Text.
  bool ReadSource(TIndxBaseThread* Thread, int32_t Category, int32_t Format,
                  const std::string& FileName, const TMemoryStream* Stream, std::string& Text,
                  TSpiderFile& Doc);
  // A mail attachment: ReadSource with no thread, its format from Name.
  bool ReadAttachment(const std::string& Name, const TMemoryStream* Stream, std::string& Text);

  // The readers; each answers True, with no text when nothing could be read.
  bool ReadDOCFile(const std::string& FileName, const TMemoryStream* Stream, std::string& Text);
  bool ReadRTFFile(const std::string& FileName, const TMemoryStream* Stream, std::string& Text);
  bool ReadPDFFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                   const TMemoryStream* Stream);
  bool ReadHTMLFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                    const TMemoryStream* Stream);
  // Workbooks: not read yet (no text).
  bool ReadXLSFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                   const TMemoryStream* Stream);
  // Clears Doc's text and tags and sets Duration -1; the tag readers are not
  // built yet, so no tags follow.
  bool ReadAudioFile(const TMemoryStream* Stream, TSpiderFile& Doc);
  // Doc.Url := the "URL" of the "InternetShortcut" section of the file at
  // Doc.Path; false when the file cannot be read.
  bool ReadFavoritesFIle(TSpiderFile& Doc);

  // Result := Text in the system's code page (the HTML charset step).
  void ConvertCharset(std::string_view Text, std::string& Result) const;

  TINDXCONF* const Conf;

  // The Windows names of the per-document converters, mapped to their files
  // in the install folder when loaded. Only tests change them (to stand for
  // a converter that is not installed).
  std::string DocplainLibrary = "docplain.dll";
  std::string RtfplainLibrary = "rtfplain.dll";

  // The system's 8-bit code page: UTF-8 here.
  static constexpr const char* kSystemCodePage = "UTF-8";

 private:
  // The converter pattern of Word and RTF documents.
  void ConvertWithLibrary(const std::string& Library, std::string_view Export,
                          const std::string& FileName, const TMemoryStream* Stream,
                          std::string& Text);
  void LogLine(const std::string& Message) const;
};
