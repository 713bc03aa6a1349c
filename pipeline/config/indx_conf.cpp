/*
 * Holds the program's settings and keeps them in step with conf.txt: LoadFromFile fills the
 * object, SaveToFile writes it back, and CompareWithFile loads a second, light object to find what
 * changed. A full load parses the text, settles the index folder, reads the global values and then
 * the formats and folders. The extension table is built from the formats and swapped under
 * tables_lock_, so changes to Categories reach the lookups only with a new table. problem_lock_
 * guards the problem texts and the flag that decide whether runs are blocked.
 */
#include "pipeline/config/indx_conf.h"
#include "pipeline/config/indx_conf_libraries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/common/crc_32.h"
#include "engine/common/path_helpers.h"
#include "pipeline/config/conf_damage.h"
#include "pipeline/config/index_dir_move.h"
#include "pipeline/config/indx_formats.h"
#include "platform/date_time.h"
#include "platform/file_handle.h"
#include "platform/idle_time.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kGlobal = "global";
constexpr std::string_view kFileDirs = "file_dirs";
constexpr size_t kMaxDirLength = 255;

const std::array<TIndxColor, 10> kHighlightColors = {{{255, 255, 176},
                                                      {255, 199, 191},
                                                      {184, 230, 255},
                                                      {255, 189, 233},
                                                      {183, 255, 232},
                                                      {255, 231, 180},
                                                      {233, 187, 255},
                                                      {182, 255, 183},
                                                      {186, 185, 255},
                                                      {229, 255, 181}}};

const char* YesNo(bool v) {
  return v ? "yes" : "no";
}

std::string LowerAsciiCopy(std::string_view s) {
  return platform::LowerAscii(s);
}

// The whole file; false when it cannot be read.
bool ReadConfText(const std::string& Path, std::string& Text) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return false;
  Text = buf.str();
  return true;
}

// The comparison is case-sensitive and an unknown value means On, so "All" gives On as well.
int32_t ParseDebugLog(const std::string& Value) {
  if (Value == "no") return TINDXCONF::kDebugLogOff;
  if (Value == "all") return TINDXCONF::kDebugLogAll;
  return TINDXCONF::kDebugLogOn;
}

std::string SystemText(int Error) {
  return std::strerror(Error);
}

// A file made and removed again in Folder: the one test of writing that
// holds for every user, mount and permission.
int WriteProbe(const std::string& Folder) {
  // Folder must end in "/", or the probe would land beside the folder instead of in it.
  std::string name = Folder + ".write_probe-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(name.c_str());
  return 0;
}

}  // namespace

std::string ProgramDir() {
  return platform::ProgramFolder();
}

const std::string& RefOnlyExtList() {
  return indx_formats::RefOnlyExtList();
}

int32_t RefOnlyExtListLen() {
  return static_cast<int32_t>(indx_formats::RefOnlyExtList().size());
}

// Gives up to 15 significant digits without trailing zeros, so 45000.5 becomes "45000.5". to_chars
// writes no terminating zero; the length comes from res.ptr.
std::string DayNumberText(double DateTime) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, DateTime, std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

// A light object only holds values, as CompareWithFile needs: its constructor returns before the
// log, the library binding and the registry settings are touched. The extension table starts as an
// empty one rather than null, so lookups can use the pointer before the first load.
TINDXCONF::TINDXCONF(bool light)
    : Light(light),
      LogLine(light ? nullptr : &Log),
      ext_tables_(TIndxExtTable::Empty()),
      prohibited_(std::make_shared<TProhibitedDirs>()) {
  if (Light) return;
  ApplyLogSwitch();
  HighlightColors = kHighlightColors;
  AutoStartProgram = RunningProgramForAutoStart();
  RegisterMapiApp();
  BindLibraries();
  DetectMailClients();
  LoadRegistrySettings();
}

TINDXCONF::~TINDXCONF() = default;

// Chooses the log's folder and level. The log lies in the index folder unless that folder has a
// known problem or does not exist; then the program folder takes it. CheckIndexFolder and
// LoadFromFile call this again, since they may change the folder or DebugLog.
void TINDXCONF::ApplyLogSwitch() {
  if (Light) return;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(problem_lock_);
    // IndexFolder runs with problem_lock_ held, so it must not take that lock itself.
    folder = folder_problem_.empty() ? IndexFolder() : std::string();
  }
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    folder = ProgramDir();
  Log.SetFolder(folder);
  Log.SetBounded(true);
  const int32_t mode = DebugLog.load();
  Log.SetMaxLevel(mode == kDebugLogAll ? INT_MAX : kUserLogLevel);
  Log.SetEnabled(mode != kDebugLogOff);
}

// Stores the problem of the settings file, or clears it when Text is empty. A line is logged only
// when the text differs from the stored one, so meeting the same damage again does not repeat it.
// The lock is released before logging.
void TINDXCONF::SetConfProblem(const std::string& Text, bool BlocksRuns, bool LogIt) {
  bool is_new = false;
  {
    std::lock_guard<std::mutex> lock(problem_lock_);
    is_new = !Text.empty() && Text != conf_problem_;
    conf_problem_ = Text;
    conf_blocks_runs_ = BlocksRuns;
  }
  if (is_new && LogIt) LogLine([&] { return "[CONF] " + Text; }, TIndxLog::kNotice);
}

// Makes sure the index folder exists and can be written. The reason for a failure is kept in
// folder_problem_, and a later success clears it, which lets runs go ahead again unless the
// settings file blocks them.
void TINDXCONF::CheckIndexFolder() {
  if (Light) return;
  const std::string dir = IndexFolder();
  std::string problem;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // The folder was to be made with TEMP in it: ask once more for the
    // system's reason.
    int error = ENOTDIR;
    // errno is copied at once, since the stat below may overwrite it. ENOTDIR stands for a path
    // that is there but is not a folder.
    if (!platform::MakeFolders(dir, 0700)) error = errno != 0 ? errno : ENOTDIR;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      problem = "The index folder " + dir + " cannot be made: " + SystemText(error) + ".";
  }
  if (problem.empty()) {
    // A full disk is no reason to refuse: the runs handle it as it comes.
    const int error = WriteProbe(dir);
    if (error != 0 && error != ENOSPC && error != EDQUOT)
      problem = "The index folder " + dir + " cannot be written: " + SystemText(error) + ".";
  }
  bool is_new = false;
  {
    std::lock_guard<std::mutex> lock(problem_lock_);
    is_new = !problem.empty() && problem != folder_problem_;
    folder_problem_ = problem;
  }
  // folder_problem_ has to be stored before this call, which reads it to choose the log's folder,
  // and the lock must be free, since the call takes it. Logging comes last, so that the line about
  // an unusable index folder goes to the program folder.
  ApplyLogSwitch();
  if (is_new) LogLine([&] { return "[CONF] " + problem; }, TIndxLog::kNotice);
}

std::string TINDXCONF::Problem() const {
  std::lock_guard<std::mutex> lock(problem_lock_);
  return conf_problem_.empty() ? folder_problem_ : conf_problem_;
}

bool TINDXCONF::ConfBlocksRuns() const {
  std::lock_guard<std::mutex> lock(problem_lock_);
  return conf_blocks_runs_;
}

// A damaged file alone need not block: when a reload finds the damage, the values already in force
// stay and conf_blocks_runs_ keeps its state. A folder problem blocks in either case.
bool TINDXCONF::RunsBlocked() const {
  std::lock_guard<std::mutex> lock(problem_lock_);
  return conf_blocks_runs_ || !folder_problem_.empty();
}

// ---------------------------------------------------------------- tables

void TINDXCONF::SetExtTables(std::shared_ptr<const TIndxExtTable> tables) {
  std::lock_guard<std::mutex> lock(tables_lock_);
  ext_tables_ = std::move(tables);
}

// The caller gets its own reference, so a table swapped out by SetExtTables lives on until the
// lookup is done.
std::shared_ptr<const TIndxExtTable> TINDXCONF::ExtTables() const {
  std::lock_guard<std::mutex> lock(tables_lock_);
  return ext_tables_;
}

std::shared_ptr<const TProhibitedDirs> TINDXCONF::ProhibitedDirs() const {
  std::lock_guard<std::mutex> lock(tables_lock_);
  return prohibited_;
}

int32_t TINDXCONF::ProhibitedCount() const {
  return ProhibitedDirs()->Count();
}

// SetFormatExts and DeleteFormat change only Categories; this must follow them before FindExt and
// GetFileFormat can use the new lists.
void TINDXCONF::BuildExtTable() {
  SetExtTables(TIndxExtTable::Build(Categories));
}

bool TINDXCONF::FindExt(std::string_view Ext, int32_t& Index) const {
  return ExtTables()->FindExt(Ext, Index);
}

bool TINDXCONF::GetFileFormat(std::string_view Path, bool IncludeDefaults, int32_t& Category,
                              int32_t& Format) const {
  return ExtTables()->GetFileFormat(Path, IncludeDefaults, Category, Format);
}

bool TINDXCONF::HasConfiguredExts() const {
  return !ExtTables()->ConfiguredExts().empty();
}

std::vector<std::string> TINDXCONF::ConfiguredExts() const {
  return ExtTables()->ConfiguredExts();
}

// Finds the innermost archive around Path by cutting off one trailing part at a time. For
// "/d/a.zip/c.txt" it tests "/d/a.zip", which is the result if ".zip" is set up as an archive
// format. The last part of Path itself is not tested, and ArchivePath stays empty when nothing
// matches.
void TINDXCONF::GetArchivePath(std::string_view Path, std::string& ArchivePath) const {
  ArchivePath.clear();
  auto tables = ExtTables();
  std::string p(Path);
  // The root's "/" is kept: an archive path stays absolute.
  for (;;) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    p.resize(slash);
    if (p.size() < 2) return;
    size_t dot = p.rfind('.', p.size() - 2);
    if (dot == std::string::npos) continue;
    int32_t category = 0, format = 0;
    if (tables->GetFileFormat(std::string_view(p).substr(dot), false, category, format) &&
        category == indx_formats::kArchiveCategory && format == indx_formats::kArchiveFormat) {
      ArchivePath = p;
      return;
    }
  }
}

// ---------------------------------------------------------------- formats

void TINDXCONF::AddFormatExts(TIndxCategoryEntry& Entry, int32_t Format, std::string_view ExtList) {
  // An empty ExtList means the built-in list of the format. Another list is stored as it is,
  // without the tidying that SetFormatExts does.
  TIndxFilterOptions opt;
  opt.Format = Format;
  opt.ExtList = ExtList.empty()
                    ? std::string(indx_formats::DefaultFormatExts(Entry.Category, Format))
                    : std::string(ExtList);
  Entry.Formats.push_back(std::move(opt));
}

// Gives the format a new list, adding the format or its category when missing. Only the two ends
// are tidied: "txt,.doc" becomes ".txt,.doc,", while the entries between are left as written. An
// empty ExtList brings back the default.
bool TINDXCONF::SetFormatExts(int32_t Category, int32_t Format, std::string_view ExtList) {
  std::string list;
  if (ExtList.empty()) {
    list = std::string(indx_formats::DefaultFormatExts(Category, Format));
  } else {
    list = std::string(ExtList);
    if (list.front() != '.') list.insert(list.begin(), '.');
    if (list.back() != ',') list.push_back(',');
  }
  for (TIndxCategoryEntry& entry : Categories) {
    if (entry.Category != Category) continue;
    for (TIndxFilterOptions& opt : entry.Formats)
      if (opt.Format == Format) {
        opt.ExtList = list;
        return true;
      }
    entry.Formats.push_back(TIndxFilterOptions{Format, list});
    return true;
  }
  TIndxCategoryEntry entry;
  entry.Category = Category;
  entry.Formats.push_back(TIndxFilterOptions{Format, list});
  Categories.push_back(std::move(entry));
  return true;
}

void TINDXCONF::DeleteFormat(int32_t Category, int32_t Format) {
  for (size_t i = 0; i < Categories.size(); ++i) {
    TIndxCategoryEntry& entry = Categories[i];
    if (entry.Category != Category) continue;
    for (size_t k = 0; k < entry.Formats.size(); ++k)
      if (entry.Formats[k].Format == Format) {
        entry.Formats.erase(entry.Formats.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    if (entry.Formats.empty())
      Categories.erase(Categories.begin() + static_cast<std::ptrdiff_t>(i));
    // The loop must end here: the erase above may have left entry dangling and shifted the later
    // indexes.
    return;
  }
}

bool TINDXCONF::GetFormatExts(int32_t Category, int32_t Format, std::string& ExtList) const {
  ExtList.clear();
  for (const TIndxCategoryEntry& entry : Categories) {
    if (entry.Category != Category) continue;
    for (const TIndxFilterOptions& opt : entry.Formats)
      if (opt.Format == Format) {
        ExtList = opt.ExtList;
        return true;
      }
  }
  return false;
}

// ---------------------------------------------------------------- intervals

int32_t TINDXCONF::UnitFactor(int32_t Unit) {
  switch (Unit) {
    case 1:
      return 1000;
    case 2:
      return 60000;
    case 4:
      return 86400000;
    default:
      return 3600000;
  }
}

// Turns the stored milliseconds back into the unit they are set in: 5,400,000 ms in hours give
// 1.5. The idle times have no unit of their own and come out in seconds.
double TINDXCONF::GetInterval(int Which, int32_t& Unit) const {
  int32_t ms = 0;
  switch (Which) {
    case 1:
      ms = UpdateInterval;
      Unit = UpdateIntervalUnit;
      break;
    case 2:
      ms = RebuildInterval;
      Unit = RebuildIntervalUnit;
      break;
    case 3:
      ms = IdleActive;
      Unit = 1;
      break;
    case 4:
      ms = IdlePassive;
      Unit = 1;
      break;
    default:
      Unit = 1;
      return 0;
  }
  return static_cast<double>(ms) / UnitFactor(Unit);
}

// A value out of range, or below one whole unit, is replaced by the default of its interval:
// 1,800,000 ms in hours divides to 0 and is refused, while in minutes it gives 30. For the update
// and rebuild intervals the unit falls back together with the value, so the two still fit. Passing
// 0 is therefore the way to ask for the default.
void TINDXCONF::SetInterval(int32_t Ms, int32_t Unit, int Which) {
  if (Unit < 1 || Unit > 4) Unit = 3;
  const bool valid = Ms >= 1000 && Ms <= kMaxInterval && Ms / UnitFactor(Unit) != 0;
  switch (Which) {
    case 1:
      UpdateInterval = valid ? Ms : kDefaultUpdateInterval;
      UpdateIntervalUnit = valid ? Unit : kDefaultIntervalUnit;
      break;
    case 2:
      RebuildInterval = valid ? Ms : kDefaultRebuildInterval;
      RebuildIntervalUnit = valid ? Unit : kDefaultIntervalUnit;
      break;
    case 3:
      IdleActive = valid ? Ms : kDefaultIdleActive;
      break;
    case 4:
      IdlePassive = valid ? Ms : kDefaultIdlePassive;
      break;
    default:
      break;
  }
}

void TINDXCONF::SetIntervalUnits(int32_t Value, int Which, int32_t Unit) {
  // The product is taken in 64 bits: 25 days are 2,160,000,000 ms, more than an int32_t holds. A
  // product that is negative or too large goes on as 0, which SetInterval turns into the default.
  const int64_t product = static_cast<int64_t>(Value) * UnitFactor(Unit);
  SetInterval(product > kMaxInterval || product < 0 ? 0 : static_cast<int32_t>(product), Unit,
              Which);
}

// ---------------------------------------------------------------- misc

void TINDXCONF::GetHighlightColor(int32_t N, TIndxColor& Color, int32_t& Index) const {
  // The colors repeat after ten: 1 and 11 give the first, 0 and 10 the tenth. The remainder of a
  // negative N is negative, so -3 becomes 7.
  Index = N % 10;
  if (Index <= 0) Index += 10;
  Color = HighlightColors[static_cast<size_t>(Index - 1)];
}

void TINDXCONF::GetTempFileName(std::string& Name) const {
  GetTempFileNameAt(platform::NowDateTime(), Name);
}

void TINDXCONF::GetTempFileNameAt(double Now, std::string& Name) const {
  // The same time always gives the same name, hence the check below, which adds a random suffix
  // when the name is taken. lstat also finds a link whose target is gone, so such a name counts as
  // taken.
  Name = TempDir + "f" + std::to_string(StringCrc32Signed(DayNumberText(Now)));
  struct stat st {};
  if (::lstat(Name.c_str(), &st) == 0) {
    thread_local std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int32_t> dist(0, 999999);
    Name += "_" + std::to_string(dist(rng));
  }
}

// ---------------------------------------------------------------- conf.txt

void TINDXCONF::ClearValues() {
  // IndexDir and TempDir are left for LoadFromFile to set: other threads
  // read them, and a reload normally finds them unchanged.
  Loaded = false;
  ConfFileName.clear();
  NewIndexDir.clear();
  ServerIp.clear();
  ServerPort.clear();
  Categories.clear();
  Dirs.clear();
  DirCount = 0;
}

void TINDXCONF::Clear() {
  ClearValues();
  IndexDir.clear();
  TempDir.clear();
  SetExtTables(TIndxExtTable::Empty());
}

// Dir must end in "/": "/d/INDX/" gives the TempDir "/d/INDX/TEMP/". Other threads read both
// strings, so an unchanged value is not written again.
void TINDXCONF::SetIndexDir(const std::string& Dir) {
  if (IndexDir != Dir) IndexDir = Dir;
  if (TempDir != Dir + "TEMP/") TempDir = Dir + "TEMP/";
}

void TINDXCONF::LoadDefault() {
  ServerIp = "127.0.0.1";
  ServerPort = "8080";
  // Zero fails the check in SetInterval, which then puts in the default values and units.
  SetInterval(0, 0, 1);
  SetInterval(0, 0, 2);
  SetInterval(0, 1, 3);
  SetInterval(0, 1, 4);
  CheckSystemIdle = true;
  RebuildEnabled = true;
  StartWithOs = true;
  SaveSearchHistory = true;
  UpdateCheckType = 1;
  UpdateVersionUrl = kDefaultUpdateVersionUrl;
  UpdateWhatsNewUrl = kDefaultUpdateWhatsNewUrl;
  DebugLog = kDebugLogOn;
  SetIndexDir(ProgramDir() + "INDX/");
  platform::MakeFolders(TempDir, 0700);
  // The user's home: "/" would take in every world-readable file of the
  // other users and of the machine. The folder chooser lists every fixed
  // drive for whoever wants more.
  Dirs = {AddTrailingBackslash(platform::HomeFolder())};
  DirCount = static_cast<int32_t>(Dirs.size());
  Categories.clear();
  for (int c = 1; c <= indx_formats::kCategoryCount; ++c) {
    TIndxCategoryEntry entry;
    entry.Category = c;
    for (int f : indx_formats::CategoryFormats[static_cast<size_t>(c)]) {
      if (f == ifNone) break;
      AddFormatExts(entry, f, {});
    }
    if (!entry.Formats.empty()) Categories.push_back(std::move(entry));
  }
}

// StartUp 1 marks the load at program start; only then can the index be moved, a damaged file be
// salvaged and ProhibitFileDirs_BUild run. GlobalOnly refreshes the global values and leaves
// folders, formats and tables alone. The result is false for an unreadable or damaged file, and
// except in a salvage no setting has changed by then. A missing file is replaced by one with the
// defaults, unless GlobalOnly is set.
bool TINDXCONF::LoadFromFile(int StartUp, bool BuildTables, bool GlobalOnly) {
  const std::string file_name = ProgramDir() + "conf.txt";
  const bool exists = platform::IniFile::Exists(file_name);
  platform::IniFile ini;
  std::string text;
  if (exists && !ReadConfText(file_name, text)) {
    // The configuration in force stays whole: folders, formats, values and
    // the extension table.
    LogLine([&] { return "Exception TIndxConf.LoadFromFile 1 " + file_name; }, TIndxLog::kNotice);
    return false;
  }
  const std::string damage = exists ? ConfTextDamage(text) : std::string();
  // At start-up a damaged file still gives its global values; its folders
  // and formats are not trusted.
  const bool salvage = !damage.empty() && StartUp == 1 && !GlobalOnly;
  if (!damage.empty()) {
    // At start-up the line is logged once the log has found its folder.
    SetConfProblem("The settings file " + file_name + " is damaged (" + damage +
                       "); it is kept as it is and nothing is indexed until it is mended or "
                       "removed.",
                   salvage || ConfBlocksRuns(), /*LogIt=*/!salvage);
    if (!salvage) return false;
    ini.Parse(ConfCompleteLines(text));
  } else {
    ini.Parse(text);
    // A file found sound ends a problem of the file; one found at start-up
    // only a whole reload ends, for it left no folders and formats.
    if (!GlobalOnly || !ConfBlocksRuns()) SetConfProblem(std::string(), false);
  }
  // From here on the old values are lost, so the checks that refuse a file have to stand above.
  if (!GlobalOnly) ClearValues();
  ConfFileName = file_name;

  if (!exists) {
    if (GlobalOnly) return true;
    LoadDefault();
    SaveToFile();
    SetExtTables(BuildTables ? TIndxExtTable::Build(Categories) : TIndxExtTable::Empty());
    if (StartUp == 1) ProhibitFileDirs_BUild();
    CheckIndexFolder();
    return true;
  }

  bool moved = false;
  if (!GlobalOnly) {
    std::string dir = ini.ReadString(kGlobal, "indx_dir", "");
    SetIndexDir(dir.empty() ? ProgramDir() + "INDX/" : AddTrailingBackslash(dir));
    platform::MakeFolders(TempDir, 0700);
    std::string new_dir = ini.ReadString(kGlobal, "new_indx_dir", "");
    // The move comes before CheckIndexFolder, which then tests the folder really in use. After a
    // successful move NewIndexDir is still empty, so the save further down drops new_indx_dir and
    // the next start does not move again. On a reload the requested folder is only remembered, and
    // SaveToFile writes it back.
    if (!new_dir.empty() && StartUp == 1 && !salvage)
      moved = MoveIndexDir(new_dir);
    else
      NewIndexDir = AddTrailingBackslash(new_dir);
    CheckIndexFolder();
  }

  ServerIp = ini.ReadString(kGlobal, "server_ip", "127.0.0.1");
  ServerPort = ini.ReadString(kGlobal, "server_port", "8080");
  // A missing or non-numeric interval counts as 0 (the default follows), a
  // missing or non-numeric unit as 0 (hours follow).
  SetInterval(ini.ReadInteger(kGlobal, "indx_update_intr", 0),
              ini.ReadInteger(kGlobal, "indx_update_intr_tu", 0), 1);
  SetInterval(ini.ReadInteger(kGlobal, "indx_rebuild_intr", 0),
              ini.ReadInteger(kGlobal, "indx_rebuild_intr_tu", 0), 2);
  SetInterval(ini.ReadInteger(kGlobal, "indx_system_idle_active", 0), 1, 3);
  SetInterval(ini.ReadInteger(kGlobal, "indx_system_idle_passive", 0), 1, 4);
  // Only "yes" turns this on, so a missing key means off. The switches below that test for "no"
  // are on when their key is missing.
  CheckSystemIdle = ini.ReadString(kGlobal, "check_system_idle", "") == "yes";
  RebuildEnabled = ini.ReadString(kGlobal, "indx_rebuild", "") != "no";
  StartWithOs = ini.ReadString(kGlobal, "start_with_os", "") != "no";
  UpdateCheckType = ini.ReadInteger(kGlobal, "update_check_type", 1);
  UpdateVersionUrl = ini.ReadString(kGlobal, "update_version_url", kDefaultUpdateVersionUrl);
  UpdateWhatsNewUrl = ini.ReadString(kGlobal, "update_whatsnew_url", kDefaultUpdateWhatsNewUrl);
  SaveSearchHistory = ini.ReadString(kGlobal, "save_search_history", "") != "no";
  DebugLog = ParseDebugLog(ini.ReadString(kGlobal, "debug_log", "yes"));
  ApplyLogSwitch();

  // ClearValues has emptied the folders and formats, and a salvage leaves them so. The problem
  // held back earlier is logged here, now that the log's folder and level are settled.
  if (salvage) {
    LogLine([&] { return "[CONF] " + Problem(); }, TIndxLog::kNotice);
    SetExtTables(TIndxExtTable::Empty());
    ProhibitFileDirs_BUild();
    Loaded = true;
    return false;
  }

  if (!GlobalOnly) {
    for (const std::string& section : ini.ReadSections()) {
      const std::string lower = LowerAsciiCopy(section);
      if (lower == kGlobal || lower == kFileDirs) continue;
      auto lines = ini.ReadSectionValues(section);
      if (lines.empty()) continue;
      int32_t category = 0;
      // Section names are category numbers and keys are format numbers. One that does not parse
      // skips its section or line only; the rest is still read.
      if (!platform::IniFile::ParseInt32(section, category)) {
        LogLine("Exception TIndxConf.LoadFromFile 5", TIndxLog::kNotice);
        continue;
      }
      if (category < 1 || category > indx_formats::kCategoryCount) continue;
      TIndxCategoryEntry entry;
      entry.Category = category;
      for (const auto& [key, value] : lines) {
        int32_t format = 0;
        if (!platform::IniFile::ParseInt32(key, format)) {
          LogLine("Exception TIndxConf.LoadFromFile 6", TIndxLog::kNotice);
          continue;
        }
        if (!indx_formats::CategoryHasFormat(category, format)) continue;
        // A format named twice keeps its first line, as a lookup by key
        // would give.
        bool seen = false;
        for (const TIndxFilterOptions& opt : entry.Formats) seen = seen || opt.Format == format;
        // An empty value makes AddFormatExts take the default list, which is why SaveToFile writes
        // "-" for an empty one.
        if (!seen) AddFormatExts(entry, format, value);
      }
      if (!entry.Formats.empty()) Categories.push_back(std::move(entry));
    }

    for (const std::string& key : ini.ReadSection(kFileDirs)) {
      // The cut comes before the slash is added, so an entry can be one byte longer than
      // kMaxDirLength.
      std::string dir = platform::CutAtCharBoundary(key, kMaxDirLength);
      Dirs.push_back(AddTrailingBackslash(dir));
    }
    DirCount = static_cast<int32_t>(Dirs.size());

    SetExtTables(BuildTables ? TIndxExtTable::Build(Categories) : TIndxExtTable::Empty());
    if (StartUp == 1) ProhibitFileDirs_BUild();
    // SaveToFile writes Categories and Dirs, so a save right after the move would have written
    // both empty.
    if (moved) SaveToFile();
  }
  Loaded = true;
  return true;
}

// Starts from the existing file and erases only the global, category and folder sections, so other
// sections survive a save. An existing file that cannot be read stops the save, because those
// sections could not be carried over.
bool TINDXCONF::SaveToFile() {
  if (ConfFileName.empty()) ConfFileName = ProgramDir() + "conf.txt";
  platform::IniFile ini;
  std::string text;
  if (platform::IniFile::Exists(ConfFileName)) {
    if (!ReadConfText(ConfFileName, text)) {
      LogLine("Exception TIndxConf.SaveToFile 1", TIndxLog::kNotice);
      return false;
    }
    const std::string damage = ConfTextDamage(text);
    if (!damage.empty()) {
      // The damaged file goes aside whole before the new settings replace it.
      const std::string aside = ConfFileName + ".damaged";
      // O_NOFOLLOW refuses a symbolic link at this name, and O_TRUNC lets the copy replace that of
      // an earlier damage. The fsync puts the copy on disk before conf.txt is replaced; if a step
      // fails, the save is given up and conf.txt stays as it is.
      int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      const bool kept =
          fd >= 0 && platform::WriteAllFd(fd, text.data(), text.size()) && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!kept) {
        LogLine([&] { return "Exception TIndxConf.SaveToFile 3 " + aside; }, TIndxLog::kNotice);
        return false;
      }
      LogLine(
          [&] {
            return "[CONF] The damaged " + ConfFileName + " (" + damage + ") is kept as " + aside;
          },
          TIndxLog::kNotice);
      // The view points into text, so a separate string is made before text is overwritten.
      text = std::string(ConfCompleteLines(text));
    }
    ini.Parse(text);
  }
  ini.EraseSection(kGlobal);
  for (int c = 1; c <= indx_formats::kCategoryCount; ++c) ini.EraseSection(std::to_string(c));
  ini.EraseSection(kFileDirs);

  ini.WriteString(kGlobal, "server_ip", ServerIp);
  ini.WriteString(kGlobal, "server_port", ServerPort);
  ini.WriteInteger(kGlobal, "indx_update_intr", UpdateInterval);
  ini.WriteInteger(kGlobal, "indx_rebuild_intr", RebuildInterval);
  ini.WriteInteger(kGlobal, "indx_update_intr_tu", UpdateIntervalUnit);
  ini.WriteInteger(kGlobal, "indx_rebuild_intr_tu", RebuildIntervalUnit);
  ini.WriteInteger(kGlobal, "indx_system_idle_active", IdleActive);
  ini.WriteInteger(kGlobal, "indx_system_idle_passive", IdlePassive);
  ini.WriteString(kGlobal, "check_system_idle", YesNo(CheckSystemIdle));
  ini.WriteString(kGlobal, "indx_rebuild", YesNo(RebuildEnabled));
  ini.WriteString(kGlobal, "start_with_os", YesNo(StartWithOs));
  ini.WriteInteger(kGlobal, "update_check_type", UpdateCheckType);
  ini.WriteString(kGlobal, "save_search_history", YesNo(SaveSearchHistory));
  ini.WriteString(kGlobal, "indx_dir", IndexDir);
  // The section was erased above, so an empty NewIndexDir removes the key from the file.
  if (!NewIndexDir.empty()) ini.WriteString(kGlobal, "new_indx_dir", NewIndexDir);
  // Written only when it differs, so a file without the key follows the built-in default.
  if (UpdateVersionUrl != kDefaultUpdateVersionUrl)
    ini.WriteString(kGlobal, "update_version_url", UpdateVersionUrl);
  if (UpdateWhatsNewUrl != kDefaultUpdateWhatsNewUrl)
    ini.WriteString(kGlobal, "update_whatsnew_url", UpdateWhatsNewUrl);
  if (DebugLog != kDebugLogOn)
    ini.WriteString(kGlobal, "debug_log", DebugLog == kDebugLogOff ? "no" : "all");

  for (TIndxCategoryEntry& entry : Categories) {
    const std::string section = std::to_string(entry.Category);
    for (TIndxFilterOptions& opt : entry.Formats) {
      // An empty value would load as the default list. The "-" is also kept in memory, so a later
      // CompareWithFile sees no difference.
      if (opt.ExtList.empty()) opt.ExtList = "-";
      ini.AppendEntry(section, std::to_string(opt.Format), opt.ExtList);
    }
  }
  // Folder names are case-sensitive: each folder gets its own line.
  for (const std::string& dir : Dirs) ini.AppendEntry(kFileDirs, dir, "");

  if (!ini.Save(ConfFileName)) {
    LogLine("Exception TIndxConf.SaveToFile 2", TIndxLog::kNotice);
    return false;
  }
  return true;
}

// Loads conf.txt into a light object, so the settings in force are not touched, and tells which
// groups differ. If there is no conf.txt, that load writes one with the defaults and the
// comparison is made against them. Units are not compared: 2 hours and 120 minutes are both
// 7,200,000 ms and count as equal.
bool TINDXCONF::CompareWithFile(bool& ServerChanged, bool& TimingChanged, bool& FormatsChanged,
                                bool& DirsChanged, bool& AutoStartChanged) {
  ServerChanged = TimingChanged = FormatsChanged = DirsChanged = AutoStartChanged = false;
  TINDXCONF file(true);
  if (!file.LoadFromFile(0, false, false)) {
    // The status line tells of a file damaged meanwhile.
    const std::string problem = file.Problem();
    // The settings in force are unaffected by the damage, so the blocking flag is passed on as it
    // was.
    if (!problem.empty()) SetConfProblem(problem, ConfBlocksRuns());
    LogLine([&] { return "Exception TIndxConf.CompareWithFile " + ProgramDir() + "conf.txt"; },
            TIndxLog::kNotice);
    return false;
  }
  ServerChanged = ServerIp != file.ServerIp || ServerPort != file.ServerPort;
  TimingChanged = UpdateInterval != file.UpdateInterval ||
                  RebuildInterval != file.RebuildInterval ||
                  CheckSystemIdle != file.CheckSystemIdle || IdleActive != file.IdleActive ||
                  IdlePassive != file.IdlePassive || RebuildEnabled != file.RebuildEnabled;
  FormatsChanged = Categories != file.Categories;
  DirsChanged = Dirs != file.Dirs;
  AutoStartChanged = StartWithOs != file.StartWithOs;
  return true;
}

// Only a finished move changes IndexDir; after another result the old folder stays in use. A
// failed copy is logged, while a missing, identical or nested folder is passed over without a
// line.
bool TINDXCONF::MoveIndexDir(const std::string& NewDir) {
  const std::string new_dir = AddTrailingBackslash(NewDir);
  std::string error;
  TIndexMoveResult r = MoveIndexFiles(IndexDir, new_dir, "1", MoveProgress, error);
  if (r == TIndexMoveResult::CopyFailed)
    LogLine([&] { return "Exception TIndxConf.MoveIndexDir " + error; }, TIndxLog::kNotice);
  if (r != TIndexMoveResult::Moved) return false;
  SetIndexDir(new_dir);
  return true;
}
