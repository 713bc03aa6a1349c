// TINDXCONF: the whole configuration of deskseek. It reads and writes
// conf.txt in the program folder (an INI file, layout below), holds the
// enabled formats per category with their extension lists, the indexed
// folders, the intervals and switches, the paths derived from the index
// folder, the converter libraries bound at run time, and the registry
// settings, mail clients and prohibited folders of this machine.
//
// The engine creates one full instance at start (TINDXCONF(false), then
// LoadFromFile(1, true, false)) and keeps it for the life of the process; the
// settings dialog and CompareWithFile use light instances (TINDXCONF(true))
// that carry only the values.
//
// conf.txt:
//   [global]  server_ip, server_port, indx_update_intr, indx_rebuild_intr,
//             indx_update_intr_tu, indx_rebuild_intr_tu,
//             indx_system_idle_active, indx_system_idle_passive (ms and unit
//             codes 1 s, 2 min, 3 h, 4 days), check_system_idle, indx_rebuild,
//             start_with_os, save_search_history ("yes"/"no"),
//             update_check_type (1 ask, 2 automatic, 3 never), indx_dir,
//             new_indx_dir (only while a move is pending), debug_log ("no"
//             switches the log off, "all" writes every detail; written only
//             when it is not "yes", the default: errors, main steps and the
//             items skipped or found damaged), update_version_url and
//             update_whatsnew_url (the program update check's version file
//             and what's-new page; empty by default, and with no version
//             file address there is no update check; written only when set)
//   [1] .. [9] one per category with an enabled format: format id = its
//             extension list ("-" for an empty list), e.g. "14=.pdf"
//   [file_dirs] one indexed folder per line, as a key with an empty value
// Other sections are kept as they are when the file is written.
//
// The log (TIndxConfBase::Log) of the full instance is on from its creation
// as debug_log says, bounded to two files "log_0.txt" and "log_1.txt" in the
// index folder (the program folder while the index folder cannot be used).
//
// Problems. A conf.txt that is damaged (pipeline/config/conf_damage.h) is
// never rewritten by a load. At start-up its whole lines give the global
// values (so the index folder is found and searched) but no folder or format
// is taken from it, and runs are refused until a load finds the file sound;
// a reload keeps the configuration in force. An index folder that cannot be
// made or written refuses runs too. Problem() says what is wrong, for the
// status line; each is logged.
//
// Threads. The values are written by the engine's start-up and by the
// apply-settings job, which stops indexing before it reloads folders and
// formats; the scalar values other threads poll are atomics. The extension
// table and the prohibited folders are immutable snapshots: a reload builds
// the new table aside and swaps it in under a lock, and a reader that took a
// snapshot (ExtTables, Prohibited) keeps using the old one safely.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "pipeline/config/indx_conf_types.h"
#include "pipeline/config/indx_ext_table.h"
#include "pipeline/config/prohibited_dirs.h"
#include "readers/reader_conf.h"

class TIndexMoveProgress;

// The program folder with a trailing "/" (DESKSEEK_HOME, else the XDG data
// folder's "deskseek/").
std::string ProgramDir();
// The default extension lists of the reference-only formats, each followed
// by ",".
const std::string& RefOnlyExtList();
int32_t RefOnlyExtListLen();

namespace platform {
class IdleTimeSource;
}

class TINDXCONF : public TReaderConf {
 public:
  // Light: values only (no log output, colours, libraries or registry).
  explicit TINDXCONF(bool Light);
  ~TINDXCONF() override;

  // ---- conf.txt ----
  // Reads conf.txt (StartUp 1 at program start: a pending index move is
  // carried out and the prohibited folders are built). A missing file is
  // created with the defaults. False when the file could not be read; the
  // configuration is then left exactly as it was.
  bool LoadFromFile(int StartUp, bool BuildTables, bool GlobalOnly = false);
  // Writes conf.txt; false when it could not be written (logged).
  bool SaveToFile();
  void LoadDefault();
  void Clear();
  // Loads conf.txt into a light instance and tells which groups differ;
  // false (nothing differs) when the file could not be read.
  bool CompareWithFile(bool& ServerChanged, bool& TimingChanged, bool& FormatsChanged,
                       bool& DirsChanged, bool& AutoStartChanged);

  // What is wrong with conf.txt or the index folder, as the status line
  // shows it; empty when nothing is. Any thread.
  std::string Problem() const;
  // No indexing run may start: conf.txt was damaged at start-up (its folders
  // and formats are unknown) or the index folder cannot be used.
  bool RunsBlocked() const;

  // Moves the index files to NewDir; false when nothing moved. IndexDir and
  // TempDir follow a successful move.
  bool MoveIndexDir(const std::string& NewDir);
  // Drives the index-copy dialog during MoveIndexDir when set (not owned).
  TIndexMoveProgress* MoveProgress = nullptr;

  // A fresh temporary file name in TempDir.
  void GetTempFileName(std::string& Name) const override;
  // The same for a given moment (TDateTime).
  void GetTempFileNameAt(double Now, std::string& Name) const;
  void GetHighlightColor(int32_t N, TIndxColor& Color, int32_t& Index) const;

  // ---- intervals: Which 1 update, 2 rebuild, 3 idle active, 4 idle passive ----
  double GetInterval(int Which, int32_t& Unit) const;
  void SetInterval(int32_t Ms, int32_t Unit, int Which);
  void SetIntervalUnits(int32_t Value, int Which, int32_t Unit);
  // Milliseconds of a unit code (a code outside 1-4 counts as 3, hours).
  static int32_t UnitFactor(int32_t Unit);

  // ---- formats ----
  void AddFormatExts(TIndxCategoryEntry& Entry, int32_t Format, std::string_view ExtList);
  bool SetFormatExts(int32_t Category, int32_t Format, std::string_view ExtList);
  void DeleteFormat(int32_t Category, int32_t Format);
  bool GetFormatExts(int32_t Category, int32_t Format, std::string& ExtList) const;

  // ---- extension table ----
  void BuildExtTable();
  // The current table; valid for as long as the caller holds it.
  std::shared_ptr<const TIndxExtTable> ExtTables() const;
  bool FindExt(std::string_view Ext, int32_t& Index) const;
  bool GetFileFormat(std::string_view Path, bool IncludeDefaults, int32_t& Category,
                     int32_t& Format) const;
  bool HasConfiguredExts() const;
  // Every configured extension, in insertion order (a copy).
  std::vector<std::string> ConfiguredExts() const;
  void GetArchivePath(std::string_view Path, std::string& ArchivePath) const;

  // ---- run-time libraries ----
  // Binds the idle-time source and the converter libraries addplain and
  // chmplain from the install folder (only there); a missing library or
  // export leaves its feature off. The libraries stay loaded until the
  // object is destroyed.
  void BindLibraries();
  // Registers the program as a MAPI client when the machine's MSMapiApps
  // key exists and names no client for it.
  void RegisterMapiApp();

  // ---- registry settings, mail clients, prohibited folders ----
  void SaveWindowPos(int32_t X, int32_t Y, int32_t Width, int32_t Height, bool PreviewRight,
                     int32_t PreviewMetric);
  void LoadRegistrySettings();
  void TimersStoppedChange(bool Stopped);
  // Writes the autostart entry (the Run value) when StartWithOs is set and
  // the entry is missing or empty, keeping any other entry as it is; deletes
  // it when StartWithOs is not set. Nothing when AutoStartProgram is empty.
  void SetAutoStart();
  // The path the autostart entry names: the running executable when its
  // file name is "deskseek", else empty. Taken by the full instance at
  // creation into AutoStartProgram.
  static std::string RunningProgramForAutoStart();
  std::string AutoStartProgram;
  void DetectMailClients();
  void ProhibitFileDirs_BUild();
  // Kind 1: a file's path or its folder lies in a prohibited folder; 2: a
  // folder does; 3: the file's extension is excluded.
  bool IsProhibited(std::string_view Path, int Kind) const;
  bool IsInProhibitedDir(std::string_view Path) const;
  std::shared_ptr<const TProhibitedDirs> ProhibitedDirs() const;
  int32_t ProhibitedCount() const;
  // The program's own folders, taken with the prohibited list at program
  // start: the program folder, the index folder with its temporary folder
  // (the log is in one of them) and the settings store, each ending in "/", as
  // spelled and as resolved (symbolic links followed). Changes there are
  // the program's own writes: the folder monitors never watch them.
  std::vector<std::string> OwnFolders() const;
  // True when Path lies in one of OwnFolders, by its spelling or by the
  // folder it resolves to.
  bool IsInOwnFolder(std::string_view Path) const;

  // ---- values ----
  const bool Light;
  std::array<TIndxColor, 10> HighlightColors{};

  // IndexDir (ends in "/") is the engine's part; TempDir and the bound
  // converter functions are the readers' part (readers/reader_conf.h).
  std::string NewIndexDir;  // folder to move to at the next start, or empty

  // Mail clients and favourites (FavoritesParentDir is in the base).
  std::string OEProgram;
  std::string OEStoreRoot;
  std::string OutlookProgram;
  std::string ThunderbirdProgram;
  std::string TheBatProgram;
  std::string FavoritesDir;
  // The default mail client's source code (DetectDefaultMailClient), asked
  // the first time it is wanted: the answer costs a program start that a
  // run which never mails anything should not pay. 0 on a light instance.
  int32_t DefaultMailClient() const;

  // Bound by BindLibraries (full instance only), like the converter
  // functions of the readers' part; null when absent. The idle function is the desktop's idle-time
  // source (none without a display); the indexing thread's owner hands it to an IdleMonitor.
  std::shared_ptr<platform::IdleTimeSource> GetLastInputInfoProc;
  // Extended MAPI can be used (the platform's provider is built in: true
  // once the libraries are bound).
  bool MapiAvailable = false;

  std::vector<TIndxCategoryEntry> Categories;
  std::vector<std::string> Dirs;  // each ends in "/"
  int32_t DirCount = 0;

  std::string ServerIp;
  std::string ServerPort;
  std::atomic<int32_t> UpdateInterval{0};
  std::atomic<int32_t> RebuildInterval{0};
  std::atomic<int32_t> UpdateIntervalUnit{0};
  std::atomic<int32_t> RebuildIntervalUnit{0};
  std::atomic<bool> CheckSystemIdle{false};
  std::atomic<int32_t> IdleActive{0};
  std::atomic<int32_t> IdlePassive{0};
  std::atomic<bool> RebuildEnabled{false};
  std::atomic<bool> StartWithOs{false};
  std::atomic<int32_t> UpdateCheckType{1};
  // The update check's addresses (read at start-up, main thread).
  std::string UpdateVersionUrl;
  std::string UpdateWhatsNewUrl;
  // No address by default: the program contacts no host the user did not
  // name (updates come with the distribution's packages).
  static constexpr const char* kDefaultUpdateVersionUrl = "";
  static constexpr const char* kDefaultUpdateWhatsNewUrl = "";
  std::atomic<bool> SaveSearchHistory{false};
  std::atomic<bool> Loaded{false};
  // "debug_log": kDebugLogOff, kDebugLogOn (the default) or kDebugLogAll.
  std::atomic<int32_t> DebugLog{1};
  static constexpr int32_t kDebugLogOff = 0;
  static constexpr int32_t kDebugLogOn = 1;
  static constexpr int32_t kDebugLogAll = 2;
  // The highest log level written while debug_log is "yes".
  static constexpr int kUserLogLevel = 1;
  std::string ConfFileName;

  // Registry values.
  std::atomic<bool> TimersStopped{false};
  int32_t WinX = 0, WinY = 0, WinWidth = 0, WinHeight = 0;
  bool PvRight = false;
  int32_t PvMetric = 0;
  bool WindowPosValid = false;

  // The defaults of the intervals.
  static constexpr int32_t kDefaultUpdateInterval = 86400000;
  static constexpr int32_t kDefaultRebuildInterval = 604800000;
  static constexpr int32_t kDefaultIntervalUnit = 4;
  static constexpr int32_t kDefaultIdleActive = 5000;
  static constexpr int32_t kDefaultIdlePassive = 30000;
  static constexpr int32_t kMaxInterval = 1296000000;  // 15 days

  // The program key under the current user.
  static constexpr std::string_view kProgramKey = "\\Software\\ZELMAR\\ZELMAR Quarrix";

 private:
  // The configuration's own lines (notices): to Log, none for a light
  // instance.
  TLogTo LogLine;
  // Points the log at the index folder (the program folder while that has a
  // problem) and switches it as DebugLog says. Full instance only.
  void ApplyLogSwitch();
  // Records (and logs when new) what is wrong with the file or the folder.
  void SetConfProblem(const std::string& Text, bool BlocksRuns, bool LogIt = true);
  void CheckIndexFolder();
  bool ConfBlocksRuns() const;
  void ClearValues();
  // IndexDir and TempDir, each written only when it changes.
  void SetIndexDir(const std::string& Dir);
  void SetExtTables(std::shared_ptr<const TIndxExtTable> tables);

  mutable std::once_flag default_mail_once_;
  mutable int32_t default_mail_client_ = 0;
  mutable std::mutex tables_lock_;
  mutable std::mutex problem_lock_;
  std::string conf_problem_;
  bool conf_blocks_runs_ = false;
  std::string folder_problem_;
  std::shared_ptr<const TIndxExtTable> ext_tables_;
  std::shared_ptr<const TProhibitedDirs> prohibited_;
  std::vector<std::string> own_folders_;
  struct Libraries;
  std::unique_ptr<Libraries> libraries_;
};

// The decimal day number of a date-time as the temporary names use it: the
// shortest general form with up to 15 significant digits, "." as the decimal
// point whatever the locale.
std::string DayNumberText(double DateTime);
