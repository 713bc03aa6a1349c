/*
 * Keeps a Windows-like registry in one text file per root, merged on reading with computed answers
 * and with the autostart entry, which stands in for the Run value. Reads go through ResolveKey,
 * which reparses a hive when its file was replaced; changes go through ChangeHive, which locks,
 * reloads, edits and replaces the file. A RegKey holds a root, a path and an access mode rather
 * than a live key, so each operation looks the path up afresh. The parsed hives, their folder and
 * the log are shared under g_mutex, which the public functions take and the helpers expect to be
 * held.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file_handle.h"
#include "platform/program_dir.h"
#include "platform/registry_answers.h"
#include "platform/registry_file.h"

namespace platform {

using registry_detail::AnsweredKey;
using registry_detail::FoldName;
using registry_detail::Hive;
using registry_detail::HiveKey;
using registry_detail::SplitKeyPath;
using registry_detail::StoredValue;

RegValue RegValue::String(std::string name, std::string text) {
  return RegValue{std::move(name), RegType::String, std::move(text), 0};
}

RegValue RegValue::ExpandString(std::string name, std::string text) {
  return RegValue{std::move(name), RegType::ExpandString, std::move(text), 0};
}

RegValue RegValue::Integer(std::string name, std::int32_t value) {
  return RegValue{std::move(name), RegType::Integer, std::string(), value};
}

namespace {

constexpr int kHiveCount = 3;
// Indexed by HiveIndex, so the order must follow the enumerators of RegRoot. The names also form
// the names of the hive and lock files.
const char* const kHiveNames[kHiveCount] = {"current_user", "local_machine", "classes_root"};

int HiveIndex(RegRoot root) {
  return static_cast<int>(root);
}

// What a key is, as the store and the answers see it now.
struct KeyView {
  bool exists = false;
  // Points into g_states, so it is good only under g_mutex and until that hive is loaded again or
  // reset.
  const HiveKey* stored = nullptr;  // the store's key, when it holds it
  std::vector<RegValue> values;
  std::vector<std::string> subkeys;
};

// A file's identity: when it differs from the one parsed, the file was replaced.
struct FileId {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
  // The hive's own change counter, read from the head of the file. It tells two versions apart
  // even when size, times and a reused inode number happen to agree.
  std::uint64_t generation = 0;

  static FileId Of(const struct stat& st, std::uint64_t generation) {
    return FileId{true,
                  st.st_dev,
                  st.st_ino,
                  st.st_size,
                  static_cast<long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec),
                  static_cast<long>(st.st_ctim.tv_sec),
                  static_cast<long>(st.st_ctim.tv_nsec),
                  generation};
  }
  bool operator==(const FileId&) const = default;
};

// The cached parse of one hive file. A missing file counts as loaded with an empty hive, while
// unreadable blocks changes, since writing would replace content nobody has seen.
struct HiveState {
  bool loaded = false;
  FileId id;
  bool corrupt = false;     // the file on disk could not be parsed
  bool unreadable = false;  // the file is there but could not be read: no change may replace it
  Hive hive;
};

std::mutex g_mutex;    // guards everything below
std::string g_folder;  // the folder the states were read from
HiveState g_states[kHiveCount];
TLogTo g_log;

// Runs with g_mutex held, so a sink must not call back into the registry: the mutex is not
// recursive.
void Log(const std::string& line) {
  if (g_log.Sink() != nullptr)
    g_log(line, TIndxLog::kError);
  else
    std::fprintf(stderr, "deskseek registry: %s\n", line.c_str());
}

// Reads the environment on each call, so that SyncFolder notices a change while the program runs.
// The result ends with "/" and is therefore never empty, which ResetRegistryCaches relies on.
std::string CurrentFolder() {
  const char* env = std::getenv("DESKSEEK_REGISTRY");
  std::string folder = env && *env
                           ? std::string(env)
                           : XdgFolder("XDG_CONFIG_HOME", "/.config") + "/deskseek/registry";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string HiveFile(const std::string& folder, int index) {
  return folder + kHiveNames[index] + ".reg";
}

// Drops the parsed hives when the registry folder changed.
void SyncFolder() {
  std::string folder = CurrentFolder();
  if (folder != g_folder) {
    g_folder = folder;
    for (HiveState& s : g_states) s = HiveState{};
  }
}

// Brings the parsed hive up to date with its file. With force the file is
// parsed again whatever its identity (the writer does this under the lock).
HiveState& LoadHive(int index, bool force) {
  // The result refers to the shared slot of this hive, so a later load changes it under the
  // caller. Call SyncFolder first, as the path is built from g_folder.
  HiveState& state = g_states[index];
  const std::string path = HiveFile(g_folder, index);
  int err = 0;
  FileHandle file = FileHandle::Open(path, O_RDONLY, 0, &err);
  if (!file.Valid()) {
    state = HiveState{};
    state.loaded = true;
    // A file that does not exist is an empty hive, not an error, and leaves changes allowed.
    if (err != ENOENT) {
      Log("cannot read " + path + ": " + std::strerror(err));
      state.unreadable = true;
    }
    return state;
  }
  struct stat st {};
  char head[64];
  int64_t head_len = fstat(file.Fd(), &st) == 0 ? file.ReadAt(head, sizeof head, 0) : -1;
  // Reading the first 64 bytes is enough to compare identities, so an unchanged hive costs an
  // open, an fstat and a short read instead of a parse.
  std::uint64_t generation = registry_detail::PeekGeneration(
      std::string_view(head, head_len > 0 ? static_cast<size_t>(head_len) : 0));
  FileId id = FileId::Of(st, generation);
  if (!force && state.loaded && state.id == id) return state;
  // A hive file is never changed in place (only replaced), so one pass reads
  // one version of it.
  std::string text;
  bool read_ok = true;
  char buf[65536];
  for (;;) {
    int64_t n = file.Read(buf, sizeof buf);
    if (n < 0) read_ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // A read shorter than the buffer is taken as the end of the file, which saves one more call.
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  state = HiveState{};
  state.loaded = true;
  state.id = id;
  if (!read_ok) {
    Log("cannot read " + path + ": " + std::strerror(errno));
    state.unreadable = true;
    return state;
  }
  std::vector<std::string> problems;
  // Problems are logged but the load goes on. The corrupt flag makes the next change put the file
  // aside before a new one is written.
  if (!registry_detail::ParseHive(text, state.hive, problems)) state.corrupt = true;
  for (const std::string& p : problems) Log(path + ": " + p);
  return state;
}

const std::vector<std::string>& RunKeyNames() {
  static const std::vector<std::string> names = SplitKeyPath(kRunKey);
  return names;
}

// Compares the first count names, folded. With count set to b.size() it asks whether b is a itself
// or a key above it; a count of 0, the root, matches every path.
bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (FoldName(a[i]) != FoldName(b[i])) return false;
  return true;
}

bool IsRunKey(RegRoot root, const std::vector<std::string>& names) {
  return root == RegRoot::CurrentUser && names.size() == RunKeyNames().size() &&
         SamePath(names, RunKeyNames(), names.size());
}

bool IsRunValue(std::string_view name) {
  return FoldName(name) == FoldName(kRunValue);
}

// The store and several answers can name the same subkey. The first spelling added stays, and
// later ones that fold alike are dropped.
void AddSubkeyName(std::vector<std::string>& subkeys, const std::string& name) {
  std::string folded = FoldName(name);
  for (const std::string& s : subkeys)
    if (FoldName(s) == folded) return;
  subkeys.push_back(name);
}

// The key as the store and the answers give it. Call under g_mutex.
KeyView ResolveKey(RegRoot root, const std::vector<std::string>& names) {
  SyncFolder();
  const HiveState& state = LoadHive(HiveIndex(root), false);
  KeyView view;
  view.stored = registry_detail::FindKey(state.hive.root, names);
  if (view.stored) {
    view.exists = true;
    for (const StoredValue& sv : view.stored->values) view.values.push_back(sv.value);
    for (const auto& sub : view.stored->subkeys) view.subkeys.push_back(sub->name);
  }
  bool answered_values = false;
  // An answer applies only while its anchor is absent from the store. One that lies deeper than
  // the key adds the next name of its path as a subkey: for the key "A" an answer at "A\B\C" adds
  // "B". One at the key itself supplies values, and the first such answer wins.
  for (AnsweredKey& answer : registry_detail::AnsweredKeys(root)) {
    if (registry_detail::FindKey(state.hive.root, SplitKeyPath(answer.anchor)))
      continue;  // the store decides
    std::vector<std::string> path = SplitKeyPath(answer.path);
    if (!SamePath(path, names, names.size())) continue;
    view.exists = true;
    if (path.size() > names.size()) {
      AddSubkeyName(view.subkeys, path[names.size()]);
    } else if (!view.stored && !answered_values) {
      view.values = answer.values();
      answered_values = true;
    }
  }
  // The Run key and the keys above it always exist.
  if (root == RegRoot::CurrentUser && SamePath(RunKeyNames(), names, names.size())) {
    view.exists = true;
    if (names.size() < RunKeyNames().size())
      AddSubkeyName(view.subkeys, RunKeyNames()[names.size()]);
  }
  // The autostart entry alone decides the Run value. A copy in the store is hidden, and without an
  // entry the value does not show at all.
  if (IsRunKey(root, names)) {
    std::erase_if(view.values, [](const RegValue& v) { return IsRunValue(v.name); });
    if (auto command = registry_detail::ReadAutostartCommand())
      view.values.insert(view.values.begin(), RegValue::String(std::string(kRunValue), *command));
  }
  return view;
}

// One change of a hive, done under the hive's file lock on its latest
// content. The change returns false to leave the file alone (nothing to do).
template <typename Change>
bool ChangeHive(RegRoot root, Change&& change) {
  // Call under g_mutex. A false result covers both a failure and a change that had nothing to do,
  // so callers that care must look at the hive afterwards, as RegKey::Open does.
  SyncFolder();
  int index = HiveIndex(root);
  if (!MakeFolders(g_folder.substr(0, g_folder.size() - 1), 0700)) {
    Log("cannot create the folder " + g_folder);
    return false;
  }
  // The lock has its own file because the hive file is replaced on each write: a lock on it would
  // stay with the old file while another process locked the new one.
  const std::string lock_path = g_folder + kHiveNames[index] + ".lock";
  int err = 0;
  FileHandle lock_file = FileHandle::Open(lock_path, O_RDWR | O_CREAT, 0600, &err);
  if (!lock_file.Valid()) {
    Log("cannot open " + lock_path + ": " + std::strerror(err));
    return false;
  }
  while (flock(lock_file.Fd(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      Log("cannot lock " + lock_path + ": " + std::strerror(errno));
      return false;
    }
  }
  // Parses again even when the identity matches, so that the change is applied to what is on disk
  // now that other writers are shut out.
  HiveState& state = LoadHive(index, true);
  if (state.unreadable) {
    state.loaded = false;  // try again next time
    return false;
  }
  bool ok = change(state.hive.root);
  if (ok) {
    std::string path = HiveFile(g_folder, index);
    if (state.corrupt) {
      // Keep what could not be read, for the user, before it is replaced.
      std::string aside = path + ".corrupt";
      if (rename(path.c_str(), aside.c_str()) == 0)
        Log("kept the unreadable " + path + " as " + aside);
    }
    // Raised before serialising, so the new file carries the number that other processes compare
    // in LoadHive.
    state.hive.generation++;
    struct stat st {};
    std::string error;
    ok = registry_detail::WriteFileAtomically(path, registry_detail::SerializeHive(state.hive),
                                              0600, error, &st);
    if (ok) {
      // Taking over the identity of the file just written keeps this process from parsing its own
      // change again.
      state.id = FileId::Of(st, state.hive.generation);
      state.corrupt = false;
    } else {
      Log(error);
      // The hive in memory already has the change that did not reach the disk; dropping it keeps
      // reads from showing that change.
      state = HiveState{};  // read the file again next time
    }
  }
  return ok;  // closing lock_file releases the lock
}

bool WriteRunValue(const RegValue& value) {
  // The entry holds a command line, so an integer cannot be stored in it.
  if (value.type == RegType::Integer) return false;
  return registry_detail::WriteAutostartCommand(value.text);
}

}  // namespace

std::optional<RegKey> RegKey::Open(RegRoot root, std::string_view path, RegAccess access) {
  std::vector<std::string> names = SplitKeyPath(path);
  std::string normalised = registry_detail::JoinKeyPath(names);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (access == RegAccess::Create) {
    bool ok = ChangeHive(root, [&](HiveKey& hive_root) {
      if (registry_detail::FindKey(hive_root, names)) return false;  // already there: no rewrite
      registry_detail::CreateKey(hive_root, names);
      return true;
    });
    // Tells the two meanings of false apart: a key that was already there is found in the loaded
    // hive, while after a failed write the state has been reset and the key is missing.
    if (!ok && !registry_detail::FindKey(g_states[HiveIndex(root)].hive.root, names))
      return std::nullopt;
    return RegKey(root, std::move(normalised), access);
  }
  // Opening without Create also succeeds for keys that exist just through an answer or as part of
  // the Run path; nothing is written for them.
  if (!ResolveKey(root, names).exists) return std::nullopt;
  return RegKey(root, std::move(normalised), access);
}

std::optional<RegValue> RegKey::Read(std::string_view name) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  KeyView view = ResolveKey(root_, SplitKeyPath(path_));
  std::string folded = FoldName(name);
  // Moving out is fine here, as the view is this call's own copy and not the cached hive.
  for (RegValue& v : view.values)
    if (FoldName(v.name) == folded) return std::move(v);
  return std::nullopt;
}

std::optional<std::string> RegKey::ReadString(std::string_view name) const {
  auto v = Read(name);
  // Text of type ExpandString is returned as stored, with its % references in place;
  // ExpandEnvironmentStrings resolves them.
  if (!v || v->type == RegType::Integer) return std::nullopt;
  return std::move(v->text);
}

std::optional<std::int32_t> RegKey::ReadInteger(std::string_view name) const {
  auto v = Read(name);
  if (!v || v->type != RegType::Integer) return std::nullopt;
  return v->integer;
}

std::optional<bool> RegKey::ReadBool(std::string_view name) const {
  // A value that is missing or is not an integer gives no answer rather than false.
  auto v = ReadInteger(name);
  if (!v) return std::nullopt;
  return *v != 0;
}

bool RegKey::ValueExists(std::string_view name) const {
  return Read(name).has_value();
}

std::vector<RegValue> RegKey::Values() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return ResolveKey(root_, SplitKeyPath(path_)).values;
}

std::vector<std::string> RegKey::ValueNames() const {
  std::vector<std::string> names;
  for (RegValue& v : Values()) names.push_back(std::move(v.name));
  return names;
}

std::vector<std::string> RegKey::SubkeyNames() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return ResolveKey(root_, SplitKeyPath(path_)).subkeys;
}

bool RegKey::Write(const RegValue& value) {
  // The single-value writers all end here, so the read-only check and the lock sit in WriteValues.
  return WriteValues({value});
}

bool RegKey::WriteString(std::string_view name, std::string_view text) {
  return Write(RegValue::String(std::string(name), std::string(text)));
}

bool RegKey::WriteExpandString(std::string_view name, std::string_view text) {
  return Write(RegValue::ExpandString(std::string(name), std::string(text)));
}

bool RegKey::WriteInteger(std::string_view name, std::int32_t value) {
  return Write(RegValue::Integer(std::string(name), value));
}

bool RegKey::WriteBool(std::string_view name, bool value) {
  return WriteInteger(name, value ? 1 : 0);
}

namespace {

// Writes values into a key of the store (the Run value into the autostart
// entry). With replace, the key's other values go. Call under g_mutex.
bool StoreValues(RegRoot root, const std::string& path, const std::vector<RegValue>& values,
                 bool replace) {
  // Splits the values into two places: the Run value of the Run key goes to the autostart entry
  // and the rest to the hive. The result is true when both parts succeeded.
  std::vector<std::string> names = SplitKeyPath(path);
  const bool run_key = IsRunKey(root, names);
  bool ok = true;
  std::vector<RegValue> stored;
  bool run_value_given = false;
  for (const RegValue& v : values) {
    if (run_key && IsRunValue(v.name)) {
      run_value_given = true;
      // WriteRunValue stands first so that an earlier failure does not skip it.
      ok = WriteRunValue(v) && ok;
    } else {
      stored.push_back(v);
    }
  }
  // Replacing means that values not given disappear, and for the Run value that is the removal of
  // the entry.
  if (run_key && replace && !run_value_given) registry_detail::DeleteAutostartEntry();
  // With nothing left for the hive, its file is neither locked nor rewritten. A replace goes on,
  // because an empty list still has to clear the key.
  if (stored.empty() && !replace) return ok;
  bool changed = ChangeHive(root, [&](HiveKey& hive_root) {
    HiveKey* key = registry_detail::FindKey(hive_root, names);
    if (!key && run_key)
      key = registry_detail::CreateKey(hive_root, names);  // the Run key always exists
    // A key known just from an answer is not in the store, so writing to it fails until it has
    // been opened with Create.
    if (!key) return false;
    if (replace) key->values.clear();
    for (const RegValue& v : stored) key->SetValue(v);
    return true;
  });
  return changed && ok;
}

}  // namespace

bool RegKey::WriteValues(const std::vector<RegValue>& values) {
  if (read_only()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return StoreValues(root_, path_, values, false);
}

bool RegKey::ReplaceValues(const std::vector<RegValue>& values) {
  if (read_only()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return StoreValues(root_, path_, values, true);
}

bool RegKey::DeleteValue(std::string_view name) {
  if (read_only()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> names = SplitKeyPath(path_);
  if (IsRunKey(root_, names) && IsRunValue(name)) return registry_detail::DeleteAutostartEntry();
  std::string folded = FoldName(name);
  return ChangeHive(root_, [&](HiveKey& hive_root) {
    HiveKey* key = registry_detail::FindKey(hive_root, names);
    // False for a missing key or value, which leaves the file alone and reports that nothing was
    // deleted.
    return key && key->RemoveValue(folded);
  });
}

bool RegKeyExists(RegRoot root, std::string_view path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return ResolveKey(root, SplitKeyPath(path)).exists;
}

bool RegDeleteKey(RegRoot root, std::string_view path) {
  std::vector<std::string> names = SplitKeyPath(path);
  // An empty path means the root itself, which has no parent to be removed from.
  if (names.empty()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  bool entry_deleted = false;
  // The Run value lies below the Run key and the keys above it, so deleting one of them must take
  // the autostart entry along. These keys still exist for readers afterwards, since ResolveKey
  // adds them.
  if (root == RegRoot::CurrentUser && SamePath(RunKeyNames(), names, names.size()))
    entry_deleted = registry_detail::DeleteAutostartEntry();
  std::string folded_last = FoldName(names.back());
  std::vector<std::string> parent_names(names.begin(), names.end() - 1);
  // The key is removed through its parent's list, so what is reached through it leaves the
  // serialised tree as well.
  bool deleted = ChangeHive(root, [&](HiveKey& hive_root) {
    HiveKey* parent = registry_detail::FindKey(hive_root, parent_names);
    if (!parent) return false;
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
      if ((*it)->folded == folded_last) {
        parent->subkeys.erase(it);
        return true;
      }
    }
    return false;
  });
  // Either part is enough: with autostart on, the entry can exist while the store has no Run key.
  return deleted || entry_deleted;
}

std::string RegistryFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  SyncFolder();
  return g_folder;
}

// Replaces %NAME% with the variable's value. With HOME set to "/home/u", "100%%HOME%" becomes
// "100%/home/u": the empty name between the first two signs is no reference, so one "%" is copied
// and the second opens %HOME%. A variable set to nothing expands to nothing, an unknown one stays
// as written, and a "%" without a partner is copied with the tail.
std::string ExpandEnvironmentStrings(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open_pct = text.find('%', i);
    if (open_pct == std::string_view::npos) break;
    size_t close_pct = text.find('%', open_pct + 1);
    if (close_pct == std::string_view::npos) break;
    out.append(text.substr(i, open_pct - i));
    std::string name(text.substr(open_pct + 1, close_pct - open_pct - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
      i = close_pct + 1;
    } else {
      // Not a reference: the first "%" stays and the second may open one.
      out.append(text.substr(open_pct, close_pct - open_pct));
      i = close_pct;
    }
  }
  out.append(text.substr(i));
  return out;
}

void SetRegistryLog(TLogTo log) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log = log;
}

void ResetRegistryCaches() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The next SyncFolder finds a folder that differs from the empty string and so reads the
  // environment's choice afresh.
  g_folder.clear();
  for (HiveState& s : g_states) s = HiveState{};
  registry_detail::ResetAnswerCaches();
}

}  // namespace platform
