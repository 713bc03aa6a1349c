/*
 * Finds mail programs, the Outlook Express store and the favourites folder from registry values,
 * and maps a mailto command to a mail source code. DetectMailClients reads a command, expands its
 * environment references and passes it to the parser of that client, as each parser cuts the text
 * differently. DetectDefaultMailClient is a separate path that ends in MailClientOfMailtoCommand.
 * A key that does not open or a value that cannot be read becomes an empty string, so callers see
 * no error.
 */
#include "pipeline/config/mail_clients.h"

#include <optional>

#include "engine/common/path_helpers.h"
#include "platform/registry.h"
#include "platform/utf8.h"
#include "platform/wine_registry.h"

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;

namespace {

// Measured in bytes of the expanded text; a result of exactly 1024 is still accepted.
constexpr size_t kMaxExpanded = 1024;

// The default value of a key, or empty.
std::string DefaultValue(RegRoot root, std::string_view path) {
  auto key = RegKey::Open(root, path, RegAccess::ReadOnly);
  if (!key) return {};
  return key->ReadString("").value_or(std::string());
}

// Callers cannot tell a missing key or value from an empty one, which GetOEStoreRoot relies on for
// its fallback.
std::string ReadValue(RegRoot root, std::string_view path, std::string_view name) {
  auto key = RegKey::Open(root, path, RegAccess::ReadOnly);
  if (!key) return {};
  return key->ReadString(name).value_or(std::string());
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The file name of a command's program: its first word (or the text between
// its leading quotes) after the last "/".
std::string ProgramBaseName(std::string_view command) {
  command = TrimBlanks(command);
  std::string_view program;
  // Quotes protect blanks in the path: "/opt/my apps/thunderbird" in quotes followed by %u gives
  // thunderbird. Without a closing quote the rest of the text is taken.
  if (!command.empty() && command.front() == '"') {
    size_t close = command.find('"', 1);
    program =
        command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    program = command.substr(0, command.find(' '));
  }
  size_t slash = program.rfind('/');
  return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

}  // namespace

std::string ExpandLimited(std::string_view Text) {
  std::string expanded = platform::ExpandEnvironmentStrings(Text);
  // Falls back to the whole unexpanded text rather than a truncated path.
  if (expanded.size() > kMaxExpanded) return std::string(Text);
  return expanded;
}

// Accepts a quoted program only; an unquoted command gives an empty result. Unlike the other three
// parsers, it does not pass the path through ExpandLongPathName.
std::string OEProgramOfCommand(std::string_view Command) {
  if (Command.empty() || Command.front() != '"') return {};
  size_t close = Command.find('"', 1);
  if (close == std::string_view::npos) return std::string(Command.substr(1));
  return std::string(Command.substr(1, close - 1));
}

std::string OutlookProgramOfCommand(std::string_view Command) {
  // Below two characters there is nothing after the opening quote.
  if (Command.size() < 2) return {};
  std::string_view rest = Command.substr(1);
  return ExpandLongPathName(rest.substr(0, rest.find('"')));
}

// Removes quotes wherever they stand and keeps all other characters, including whatever follows
// the program.
std::string TheBatProgramOfCommand(std::string_view Command) {
  std::string out;
  for (char c : Command)
    if (c != '"') out += c;
  return ExpandLongPathName(out);
}

std::string ThunderbirdProgramOfCommand(std::string_view Command) {
  // Cutting at the last blank drops one final argument and keeps earlier blanks, so "/opt/my
  // apps/thunderbird -mail" becomes "/opt/my apps/thunderbird".
  size_t blank = Command.rfind(' ');
  return ExpandLongPathName(blank == std::string_view::npos ? Command : Command.substr(0, blank));
}

// The three Windows programs are recognised anywhere in the command, before any expansion.
// Thunderbird is tested last, on the expanded part before "-compose". An empty or unknown command
// ends at 0.
int32_t MailClientOfMailtoCommand(std::string_view Command) {
  const std::string lower = platform::LowerAscii(Command);
  if (lower.find("outlook.exe") != std::string::npos) return 6;
  if (lower.find("msimn.exe") != std::string::npos) return 7;
  if (lower.find("thebat.exe") != std::string::npos) return 18;
  // The position found in the lower-case copy is applied to the original, which works because
  // lowering ASCII letters keeps the length. Without "-compose" the whole command is used.
  std::string_view before = Command.substr(0, lower.find("-compose"));
  const std::string program = platform::LowerAscii(ExpandLimited(TrimBlanks(before)));
  if (program.find("thunderbird.exe") != std::string::npos) return 17;
  // Here the desktop's mailto handler is a command line or a desktop file
  // name ("thunderbird %u", "/usr/bin/thunderbird -compose",
  // "thunderbird.desktop"): Thunderbird is named by its program's file name.
  if (ProgramBaseName(program).rfind("thunderbird", 0) == 0) return 17;
  return 0;
}

std::string GetOEStoreRoot() {
  std::string root =
      ReadValue(RegRoot::CurrentUser, "\\Software\\Microsoft\\Outlook Express", "Store Root");
  // The direct value wins; the default identity is consulted only when that value is empty, and
  // without an identity id no second path is tried.
  if (root.empty()) {
    std::string id = ReadValue(RegRoot::CurrentUser, "\\Identities", "Default User ID");
    if (!id.empty())
      root = ReadValue(RegRoot::CurrentUser,
                       "\\Identities\\" + id + "\\Software\\Microsoft\\Outlook Express\\5.0",
                       "Store Root");
  }
  if (!root.empty()) root = ExpandLimited(root);
  return root;
}

// The wording presumes that GetOEStoreRoot has already come back empty: a store root present in
// the Wine registry is reported as naming no folder here without being checked.
std::string OEStoreRootNotFound() {
  const platform::wine::WineAnswers wine = platform::wine::CurrentWineAnswers();
  std::string line =
      "looked for \"Store Root\" in HKEY_CURRENT_USER\\Software\\Microsoft\\Outlook Express "
      "and in the default identity's Software\\Microsoft\\Outlook Express\\5.0 (deskseek's "
      "registry, else the Wine registry: " +
      platform::wine::DescribeWineLookup(wine.UserFile, "Software\\Microsoft\\Outlook Express",
                                         "Store Root");
  // The identity is added only when the Wine registry has a default user id; the closing bracket
  // of the return matches the one opened in the text above.
  if (wine.DefaultUserId && !wine.DefaultUserId->empty())
    line += "; identity " + *wine.DefaultUserId + ": " +
            (wine.IdentityStoreRoot ? "its \"Store Root\" names no folder here"
                                    : std::string("no readable \"Store Root\""));
  return line + ")";
}

// A missing mailto key yields an empty command and so 0.
int32_t DetectDefaultMailClient() {
  return MailClientOfMailtoCommand(
      DefaultValue(RegRoot::ClassesRoot, "\\mailto\\Shell\\Open\\Command"));
}

TMailClients DetectMailClients() {
  TMailClients m;
  // Expansion comes before parsing here and for the clients below, so the parsers split the final
  // text.
  m.OEProgram = OEProgramOfCommand(ExpandLimited(DefaultValue(
      RegRoot::LocalMachine, "\\Software\\Clients\\Mail\\Outlook Express\\Shell\\Open\\Command")));
  m.OEStoreRoot = GetOEStoreRoot();
  m.OutlookProgram = OutlookProgramOfCommand(ExpandLimited(
      DefaultValue(RegRoot::LocalMachine,
                   "\\Software\\Clients\\Mail\\Microsoft Outlook\\Shell\\Open\\Command")));
  m.TheBatProgram = TheBatProgramOfCommand(ExpandLimited(DefaultValue(
      RegRoot::LocalMachine, "\\Software\\Clients\\Mail\\The Bat!\\Shell\\Open\\Command")));
  m.ThunderbirdProgram = ThunderbirdProgramOfCommand(ExpandLimited(
      DefaultValue(RegRoot::LocalMachine,
                   "\\Software\\Clients\\Mail\\Mozilla Thunderbird\\Shell\\Open\\Command")));
  m.FavoritesDir = AddTrailingBackslash(ReadValue(
      RegRoot::CurrentUser,
      "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Favorites"));
  // The guard keeps size() - 2 from wrapping below zero. The search starts before the final slash,
  // so "/home/u/Favorites/" gives "/home/u/", while "/" alone has no parent.
  if (m.FavoritesDir.size() > 1) {
    size_t slash = m.FavoritesDir.rfind('/', m.FavoritesDir.size() - 2);
    if (slash != std::string::npos) m.FavoritesParentDir = m.FavoritesDir.substr(0, slash + 1);
  }
  return m;
}
