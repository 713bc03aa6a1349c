/*
 * Builds the answers given for keys of other programs and converts the autostart desktop entry to
 * a command and back. AnsweredKeys makes a fresh list for one root, each item holding an anchor, a
 * key path and a function that yields the values. Shell folder values are gathered only when that
 * function runs, while the Thunderbird, Wine and mail handler lookups happen as the list is built.
 * The mail handler is the one result kept between calls, in a global read and written here without
 * a lock, so callers must serialise. The autostart functions share one entry path and a pair of
 * converters that must stay exact inverses.
 */
#include "platform/registry_answers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/file_handle.h"
#include "platform/program_dir.h"
#include "platform/registry_file.h"
#include "platform/wine_registry.h"

// The child gets this process's environment unchanged, so xdg-mime sees the same desktop session
// and XDG variables.
extern char** environ;

namespace platform::registry_detail {

namespace {

// Used under both current user and local machine; the root decides which folders are listed.
constexpr std::string_view kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kMailClients = "Software\\Clients\\Mail";
// Lies below kMailClients, which is its anchor: a store that holds just the anchor already ends
// this answer.
constexpr std::string_view kThunderbirdCommand =
    "Software\\Clients\\Mail\\Mozilla Thunderbird\\Shell\\Open\\Command";
constexpr std::string_view kMailtoAnchor = "mailto";
constexpr std::string_view kOEKey = "Software\\Microsoft\\Outlook Express";
constexpr std::string_view kIdentities = "Identities";
// Starts with "\" because it is appended directly to "Identities\" plus the user id.
constexpr std::string_view kOEIdentityTail = "\\Software\\Microsoft\\Outlook Express\\5.0";
constexpr std::string_view kBatKey = "Software\\RIT\\The Bat!";
constexpr std::string_view kMailtoCommand = "mailto\\Shell\\Open\\Command";

// The machine's folders that stand for the local machine's shell folders:
// the system's own and installed software ("/opt", as "/usr" is).
constexpr const char* kMachineFolders[] = {
    "/proc",  "/sys",    "/dev", "/run",  "/boot", "/var", "/lib",        "/lib32",
    "/lib64", "/libx32", "/bin", "/sbin", "/snap", "/tmp", "/lost+found", "/opt"};

// How long xdg-mime may take before it is given up.
constexpr int kToolTimeoutMs = 5000;

// stat follows links, so a link to a program counts. The regular-file test is needed because a
// folder with search permission also passes X_OK.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// lstat does not follow links, so a link to a folder gives false.
bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An executable of that name in an absolute folder of $PATH, or "".
std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    // With no colon left, substr(0, npos) takes the whole rest. A PATH of "/usr/bin::bin" tries
    // "/usr/bin" and skips the empty and the relative part.
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;  // never the current folder
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// The size test keeps the root folder: "/home/u//" becomes "/home/u", but "/" stays "/".
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Runs a program (absolute path, argument list, no shell) and returns its
// standard output, or std::nullopt when it cannot start, fails or takes too long.
std::optional<std::string> RunAndCapture(const std::string& program,
                                         const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; it gets the write end only as
  // descriptor 1, through the dup2 action below.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  FileHandle read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Messages of the tool are dropped, so only its standard output reaches the caller and nothing
  // leaks onto this program's stderr.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of "all", so that list must be complete before the first is
  // taken, and must live until the spawn is done.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Must happen before the read loop: while this process keeps a write end open, read would not
  // report the end of the output.
  write_end.Close();  // the child holds its own copy; EOF comes when it ends
  if (rc != 0) return std::nullopt;
  std::string out;
  timespec start{};
  // The monotonic clock is used so that a change of the system time can neither shorten nor
  // stretch the limit.
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still sums correctly: from 10.9 s to 12.1 s gives
    // 2000 - 800 = 1200 ms.
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= kToolTimeoutMs) {
      timed_out = true;
      break;
    }
    pollfd p{read_end.Fd(), POLLIN, 0};
    // Waits only for what is left of the limit, so a tool that writes a little at a time cannot
    // extend it.
    int n = poll(&p, 1, static_cast<int>(kToolTimeoutMs - elapsed));
    if (n < 0 && errno == EINTR) continue;
    // After a poll timeout the loop goes round once more, and the elapsed test at its top ends it.
    if (n <= 0) continue;
    char buf[4096];
    ssize_t got = read(read_end.Fd(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Output beyond the cap is still read but thrown away; if reading stopped, the child could
    // block on a full pipe and never exit.
    if (out.size() < 65536) out.append(buf, static_cast<size_t>(got));
  }
  read_end.Close();
  // Has to come before waitpid, which would otherwise wait for a program that may not end by
  // itself.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // The child is reaped on the timeout path too, otherwise it would remain as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Undoes the string escapes of a desktop entry value (\s \n \t \r \\).
std::string UnescapeDesktopString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The character after a backslash is consumed with it, so "\\s" in the file gives "\s" and not
    // a backslash and a blank. A lone backslash at the end is copied as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      switch (c) {
        case 's':
          out += ' ';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          // An unknown escape keeps its backslash, so "\$" passes through for the quoting rules of
          // Exec, which are applied later.
          out += '\\';
          out += c;
          break;
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

// The raw (still escaped) value of a key of the [Desktop Entry] group.
std::optional<std::string> DesktopEntryKey(const std::string& file, std::string_view key) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as the desktop actions, can have an Exec line of their own; leaving the
      // main group switches matching off again.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    // Only the first "=" separates, so "Exec=app --mode=x" has the value "app --mode=x".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (TrimBlanks(std::string_view(line).substr(0, eq)) != key) continue;
    std::string_view value = std::string_view(line).substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    // The first match wins. Blanks before the value are removed, those after it are kept.
    return std::string(value);
  }
  return std::nullopt;
}

// The desktop's default mailto handler as a command, looked up once.
std::optional<std::string> QueryMailtoCommand() {
  std::string tool = FindOnPath("xdg-mime");
  if (tool.empty()) return std::nullopt;
  auto out = RunAndCapture(tool, {"query", "default", "x-scheme-handler/mailto"});
  if (!out) return std::nullopt;
  // Only the first line of the output is used; without a newline, find gives npos and the whole
  // text is taken.
  std::string id = TrimBlanks(out->substr(0, out->find('\n')));
  // The answer names a file; a name that could leave the folder is not taken.
  if (id.empty() || id.find('/') != std::string::npos || id.front() == '.') return std::nullopt;
  // The user's own data folder comes first, so an entry there wins over one of the same name in
  // the system folders.
  std::vector<std::string> dirs = {XdgFolder("XDG_DATA_HOME", "/.local/share")};
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  // A variable that is set but empty is treated like an unset one and gets the default list of the
  // XDG base directory specification.
  std::string_view rest = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
  }
  for (const std::string& dir : dirs) {
    std::string file = WithoutTrailingSlash(dir) + "/applications/" + id;
    if (access(file.c_str(), R_OK) != 0) continue;
    // A readable entry without an Exec line does not end the search; the next folder is tried.
    if (auto exec = DesktopEntryKey(file, "Exec")) return UnescapeDesktopString(*exec);
  }
  return id;
}

// "known" with no command means that the lookup ran and found no handler, so a failed lookup is
// remembered as well and xdg-mime is not started again.
struct MailtoCache {
  bool known = false;
  std::optional<std::string> command;
};
MailtoCache g_mailto;

// The XDG templates folder, or "" (never $HOME itself).
std::string TemplatesFolder(const std::string& home) {
  std::string folder;
  std::ifstream in(XdgFolder("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
  std::string line;
  while (in && std::getline(in, line)) {
    std::string t = TrimBlanks(line);
    constexpr std::string_view kKey = "XDG_TEMPLATES_DIR=";
    if (t.rfind(kKey, 0) != 0) continue;
    std::string value = t.substr(kKey.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "$HOME" is five characters long: with home "/home/u", "$HOME/Templates" becomes "/home/u" +
    // "/Templates".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // No break here, so the last matching line counts. A value that is not absolute clears the
    // folder, which lets the fallback below apply.
    folder = value.empty() || value.front() != '/' ? std::string() : WithoutTrailingSlash(value);
  }
  if (folder.empty() && IsRealFolder(home + "/Templates")) folder = home + "/Templates";
  // user-dirs.dirs marks a folder as disabled by pointing it at $HOME. Passing that on would make
  // a reader of the prohibited folders take the whole home folder as prohibited.
  if (WithoutTrailingSlash(folder) == WithoutTrailingSlash(home)) return {};
  return folder;
}

// The same folders serve both shell folder keys; only the value type differs. The order of the
// items is the order in which the values are listed, so new ones must be placed with care.
std::vector<RegValue> UserShellFolderValues(RegType type) {
  std::string home = WithoutTrailingSlash(HomeFolder());
  std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
  std::vector<std::pair<std::string, std::string>> items = {
      {"AppData", config},
      {"Local AppData", XdgFolder("XDG_DATA_HOME", "/.local/share")},
      {"Cache", XdgFolder("XDG_CACHE_HOME", "/.cache")},
      {"Local Settings", XdgFolder("XDG_STATE_HOME", "/.local/state")},
      {"Startup", config + "/autostart"},
  };
  std::string templates = TemplatesFolder(home);
  if (!templates.empty()) items.emplace_back("Templates", templates);
  std::vector<std::string> dots;
  // If the home folder cannot be opened, the dot folders are left out and the other values are
  // still given. The unique_ptr closes the directory.
  if (std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(home.c_str()), closedir); d) {
    while (dirent* e = readdir(d.get())) {
      std::string name = e->d_name;
      // The length test drops ".", and ".." is named explicitly; without this the home folder and
      // its parent would be listed.
      if (name.size() < 2 || name[0] != '.' || name == "..") continue;
      if (IsRealFolder(home + "/" + name)) dots.push_back(name);
    }
  }
  // readdir promises no order, so sorting is what makes the list the same on each call.
  std::sort(dots.begin(), dots.end());
  for (const std::string& name : dots) items.emplace_back(name, home + "/" + name);
  // The Favorites folder of Windows programs is the Wine prefix's.
  if (const auto favorites = wine::CurrentWineAnswers().Favorites)
    items.emplace_back("Favorites", *favorites);
  std::vector<RegValue> values;
  for (auto& [name, folder] : items) {
    RegValue v;
    v.name = name;
    v.type = type;
    v.text = folder;
    values.push_back(std::move(v));
  }
  return values;
}

// The keys that Windows programs under Wine write, from the user's Wine
// registry (paths already mapped to this machine).
void AddWineKeys(std::vector<AnsweredKey>& Keys) {
  const wine::WineAnswers w = wine::CurrentWineAnswers();
  // Wraps one string value in a function that returns it as a list. The value is captured by copy
  // because the function is called after this scope has ended.
  const auto one = [](std::string Name, std::string Text) {
    return [value = RegValue::String(std::move(Name), std::move(Text))] {
      return std::vector<RegValue>{value};
    };
  };
  if (w.OEStoreRoot)
    Keys.push_back({std::string(kOEKey), std::string(kOEKey), one("Store Root", *w.OEStoreRoot)});
  if (w.DefaultUserId) {
    Keys.push_back({std::string(kIdentities), std::string(kIdentities),
                    one("Default User ID", *w.DefaultUserId)});
    // The key path contains the user id, so this key can be answered only inside the branch where
    // the id is known.
    if (w.IdentityStoreRoot)
      Keys.push_back(
          {std::string(kIdentities),
           std::string(kIdentities) + "\\" + *w.DefaultUserId + std::string(kOEIdentityTail),
           one("Store Root", *w.IdentityStoreRoot)});
  }
  if (w.BatWorkingDirectory) {
    Keys.push_back({std::string(kBatKey), std::string(kBatKey),
                    one("Working Directory", *w.BatWorkingDirectory)});
    // Shares the anchor of its parent key, so a store that holds kBatKey ends both answers. Either
    // a count or a user name is enough for the key to exist.
    if (w.BatUserCount || !w.BatUsers.empty())
      Keys.push_back({std::string(kBatKey), std::string(kBatKey) + "\\Users Depot", [w] {
                        std::vector<RegValue> values;
                        if (w.BatUserCount)
                          values.push_back(RegValue::Integer(
                              "Count", static_cast<std::int32_t>(*w.BatUserCount)));
                        for (const auto& [name, text] : w.BatUsers)
                          values.push_back(RegValue::String(name, text));
                        return values;
                      }});
  }
}

std::vector<RegValue> MachineFolderValues(RegType type) {
  std::vector<RegValue> values;
  for (const char* folder : kMachineFolders) {
    RegValue v;
    v.name = folder;
    v.type = type;
    v.text = folder;
    values.push_back(std::move(v));
  }
  return values;
}

// An empty argument must be quoted or it would vanish when the line is split again. "%" counts as
// plain because it is doubled with or without quotes. The cast is needed since char may be signed,
// and lets UTF-8 bytes through as plain.
bool NeedsQuoting(std::string_view arg) {
  if (arg.empty()) return true;
  for (char c : arg) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == ',' ||
                 c == '+' || c == '@' || c == '%' || static_cast<unsigned char>(c) >= 0x80;
    if (!plain) return true;
  }
  return false;
}

// "\"program\" a b" -> {program, a, b}; a command without the quotes ends its
// program at the first blank.
std::vector<std::string> ArgsFromCommand(std::string_view command) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < command.size() && command[pos] == ' ') ++pos;
  if (pos < command.size() && command[pos] == '"') {
    size_t close_quote = command.find('"', pos + 1);
    // A missing closing quote makes the rest of the command the program. pos then ends one past
    // the size, which the "<" tests below tolerate.
    if (close_quote == std::string_view::npos) close_quote = command.size();
    args.emplace_back(command.substr(pos + 1, close_quote - pos - 1));
    pos = close_quote + 1;
  } else {
    size_t blank = command.find(' ', pos);
    if (blank == std::string_view::npos) blank = command.size();
    // An empty command still adds one empty program here, which WriteAutostartCommand refuses.
    args.emplace_back(command.substr(pos, blank - pos));
    pos = blank;
  }
  while (pos < command.size()) {
    while (pos < command.size() && command[pos] == ' ') ++pos;
    size_t blank = command.find(' ', pos);
    if (blank == std::string_view::npos) blank = command.size();
    // Blanks at the end of the command leave an empty stretch, which is not an argument. Quotes
    // have no meaning after the program, so each argument ends at the next blank.
    if (blank > pos) args.emplace_back(command.substr(pos, blank - pos));
    pos = blank;
  }
  return args;
}

// The counterpart of ArgsFromCommand: {"/opt/deskseek/deskseek", "hide"} gives
// "\"/opt/deskseek/deskseek\" hide". Arguments can go unquoted because that function never yields
// one with a blank in it; no arguments give an empty text.
std::string CommandFromArgs(const std::vector<std::string>& args) {
  std::string command;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      command = "\"" + args[0] + "\"";
    } else {
      command += ' ';
      command += args[i];
    }
  }
  return command;
}

}  // namespace

std::vector<AnsweredKey> AnsweredKeys(RegRoot root) {
  std::vector<AnsweredKey> keys;
  switch (root) {
    case RegRoot::CurrentUser:
      keys.push_back({std::string(kUserShellFolders), std::string(kUserShellFolders),
                      [] { return UserShellFolderValues(RegType::ExpandString); }});
      keys.push_back({std::string(kShellFolders), std::string(kShellFolders),
                      [] { return UserShellFolderValues(RegType::String); }});
      AddWineKeys(keys);
      break;
    case RegRoot::LocalMachine: {
      keys.push_back({std::string(kUserShellFolders), std::string(kUserShellFolders),
                      [] { return MachineFolderValues(RegType::ExpandString); }});
      keys.push_back({std::string(kShellFolders), std::string(kShellFolders),
                      [] { return MachineFolderValues(RegType::String); }});
      // The fixed path is tried before PATH, so it wins when both exist. The result is copied into
      // the function below, which outlives this variable.
      std::string thunderbird = IsExecutableFile("/usr/bin/thunderbird")
                                    ? std::string("/usr/bin/thunderbird")
                                    : FindOnPath("thunderbird");
      if (!thunderbird.empty())
        keys.push_back({std::string(kMailClients), std::string(kThunderbirdCommand), [thunderbird] {
                          return std::vector<RegValue>{
                              RegValue::String("", thunderbird + " -mail")};
                        }});
      break;
    }
    case RegRoot::ClassesRoot:
      // The lookup may start a process and wait for it, so it is done on the first request for
      // this root and not again until ResetAnswerCaches.
      if (!g_mailto.known) {
        g_mailto.command = QueryMailtoCommand();
        g_mailto.known = true;
      }
      if (g_mailto.command)
        keys.push_back({std::string(kMailtoAnchor), std::string(kMailtoCommand),
                        [command = *g_mailto.command] {
                          return std::vector<RegValue>{RegValue::String("", command)};
                        }});
      break;
  }
  return keys;
}

void ResetAnswerCaches() {
  g_mailto = MailtoCache{};
}

std::string AutostartEntryPath() {
  return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/autostart/deskseek.desktop";
}

// Applies two layers in a fixed order: first the quoting of Exec arguments, then the string
// escapes of desktop entries over the whole line. An argument "a$b" becomes "a\$b" in quotes, and
// the second layer doubles that backslash in the file.
std::string DesktopExecFromArgs(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    const std::string& arg = args[i];
    bool quote = i == 0 || NeedsQuoting(arg);
    if (quote) line += '"';
    for (char c : arg) {
      if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
      // A single "%" starts a field code in an Exec line, so "100%" is written as "100%%".
      if (c == '%') line += '%';
      line += c;
    }
    if (quote) line += '"';
  }
  std::string escaped;
  for (char c : line) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        // A raw newline would end the Exec line and turn the rest of the argument into further
        // lines of the entry.
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return escaped;
}

std::vector<std::string> ArgsFromDesktopExec(std::string_view exec) {
  // String escapes are undone before splitting, the reverse of the order in DesktopExecFromArgs;
  // otherwise the doubled backslashes would be misread as quoting.
  std::string line = UnescapeDesktopString(exec);
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Skips the backslash and takes the next character as it is, so an escaped quote does not
        // end the argument.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        arg += line[i];
      }
      ++i;  // the closing quote
    } else {
      for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) arg += line[i];
    }
    std::string unpercent;
    for (size_t k = 0; k < arg.size(); ++k) {
      unpercent += arg[k];
      // Only "%%" is reduced to "%"; a field code such as "%U" stays in the argument as written.
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(std::move(unpercent));
  }
  return args;
}

// The command is rebuilt and not copied, so an entry with "Exec=app hide" also comes back with its
// program in quotes. No file or no Exec line gives std::nullopt.
std::optional<std::string> ReadAutostartCommand() {
  auto exec = DesktopEntryKey(AutostartEntryPath(), "Exec");
  if (!exec) return std::nullopt;
  return CommandFromArgs(ArgsFromDesktopExec(*exec));
}

bool WriteAutostartCommand(std::string_view command) {
  std::vector<std::string> args = ArgsFromCommand(command);
  if (args.empty() || args[0].empty()) return false;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=deskseek\n"
      "Exec=" +
      DesktopExecFromArgs(args) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  std::string path = AutostartEntryPath();
  // The autostart folder may not exist yet, so the path up to its last "/" is created before the
  // entry is written.
  if (!MakeFolders(path.substr(0, path.rfind('/')), 0700)) return false;
  std::string error;
  // The error text stays here; the caller learns of a failure only through false.
  return WriteFileAtomically(path, entry, 0600, error, nullptr);
}

// Also false when there was no entry, which fits the rule that deleting an absent value fails.
bool DeleteAutostartEntry() {
  return unlink(AutostartEntryPath().c_str()) == 0;
}

}  // namespace platform::registry_detail
