// WriteCompoundFile: writes an OLE compound file whose root holds the given
// streams, in the given order, through libgsf's writer (the tests' and fuzz
// seeds' stand-in for a workbook saved by a spreadsheet program).
#pragma once

#include <gsf/gsf.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

inline bool WriteCompoundFile(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& streams) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  GError* err = nullptr;
  GsfOutput* file = gsf_output_stdio_new(path.c_str(), &err);
  if (err) g_error_free(err);
  if (!file) return false;
  GsfOutfile* storage = gsf_outfile_msole_new(file);
  bool ok = storage != nullptr;
  for (const auto& [name, data] : streams) {
    if (!ok) break;
    GsfOutput* child = gsf_outfile_new_child(storage, name.c_str(), FALSE);
    ok =
        child && gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
    if (child) {
      ok = gsf_output_close(child) && ok;
      g_object_unref(child);
    }
  }
  if (storage) {
    ok = gsf_output_close(GSF_OUTPUT(storage)) && ok;
    g_object_unref(storage);
  }
  if (!gsf_output_is_closed(file)) ok = gsf_output_close(file) && ok;
  g_object_unref(file);
  return ok;
}
