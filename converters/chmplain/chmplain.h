// chmplain's exports: walk the pages of one compiled help file (CHM) whose
// extensions are wanted, one at a time, and write the current page's bytes
// to a file. The program loads libchmplain.so from its install folder and
// looks the four functions up by their decorated names (kChm*Name) through
// platform::DynLib, which finds them under the ELF names (with "$").
//
// Plain C calling convention; texts are zero-terminated 8-bit strings; the
// size parameters point to a 32-bit integer. Process-wide state: one CHM is
// open at a time, driven from one thread. The returned path stays valid
// until the next call of start, next or finish; copy it at once.
//
//   start(temp_dir (kept, unused), ext_list (e.g. ".htm,.html"), chm_path,
//         &size) -> the first wanted entry's path, "" when the file cannot
//         be opened or holds none; size = the entry's length (low 32 bits)
//   gonext(&size) -> the next wanted entry's path, "" at the end
//   read(out_path) -> 1 when the current entry was written to out_path
//         (also when its content ended early), else 0
//   finish() -> 1; closes the file (also when none is open)
#pragma once

#include <cstdint>

namespace chmplain {

inline constexpr const char kChmStartName[] = "_chm_start@16";
inline constexpr const char kChmGoNextName[] = "_chm_gonext@4";
inline constexpr const char kChmReadName[] = "_chm_read@4";
inline constexpr const char kChmFinishName[] = "_chm_finish@0";

using ChmStartFn = const char* (*)(const char* temp_dir, const char* ext_list, const char* chm_path,
                                   int32_t* size);
using ChmGoNextFn = const char* (*)(int32_t* size);
using ChmReadFn = int32_t (*)(const char* out_path);
using ChmFinishFn = int32_t (*)();

}  // namespace chmplain

// The exports themselves, for code linked with the converter directly (the
// fuzz target); the program binds them at run time instead.
extern "C" {
const char* chm_start(const char* temp_dir, const char* ext_list, const char* chm_path,
                      int32_t* size) __asm__("_chm_start$16");
const char* chm_gonext(int32_t* size) __asm__("_chm_gonext$4");
int32_t chm_read(const char* out_path) __asm__("_chm_read$4");
int32_t chm_finish() __asm__("_chm_finish$0");
}
