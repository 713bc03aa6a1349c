// TReaderConf: what a content reader needs of the configuration object
// TINDXCONF: the "TEMP" folder and fresh temporary names in it, the converter
// functions bound at run time (null when their library or an export is
// absent) and, through the engine's part of the configuration, the debug log.
// TINDXCONF derives from it in the pipeline, so a reader never depends on the
// pipeline. The bound functions are set once when the configuration binds its
// libraries and stay valid for the object's life.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/indx_conf_base.h"

// Signatures of the functions bound at run time.
// addplain's "_myconvert@16": SourcePath or null, Memory or null, Size, TextPath.
using TAddplainConvertProc = int32_t (*)(const char* source_path, const void* memory, int32_t size,
                                         const char* text_path);
// chmplain's four exports: start(temp dir, wanted extensions, CHM path,
// &size) and gonext(&size) give the next wanted page's path ("" at the end),
// read(out path) writes the current page, finish() closes the file.
using TChmStartProc = const char* (*)(const char* temp_dir, const char* ext_list,
                                      const char* chm_path, int32_t* size);
using TChmGoNextProc = const char* (*)(int32_t* size);
using TChmReadProc = int32_t (*)(const char* out_path);
using TChmFinishProc = int32_t (*)();

class TReaderConf : public TIndxConfBase {
 public:
  // A fresh temporary file name in TempDir.
  virtual void GetTempFileName(std::string& Name) const = 0;

  std::string TempDir;  // IndexDir + "TEMP/"

  TAddplainConvertProc AddplainConvert = nullptr;
  bool ChmModule = false;  // chmplain is bound with all four functions
  TChmStartProc ChmStart = nullptr;
  TChmGoNextProc ChmGoNext = nullptr;
  TChmReadProc ChmRead = nullptr;
  TChmFinishProc ChmFinish = nullptr;
};
