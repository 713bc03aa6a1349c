// The registry's read-only answers for keys of other programs and the Run
// value's autostart entry (what they answer is told in registry.h). Used by the
// registry store only, under its mutex.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::registry_detail {

struct AnsweredKey {
  std::string anchor;  // the answer is off while the store holds this key
  std::string path;    // the answered key
  std::function<std::vector<RegValue>()> values;  // asked only when the key is read
};

// The answered keys of a root, as the machine is now.
std::vector<AnsweredKey> AnsweredKeys(RegRoot root);

// $XDG_CONFIG_HOME/autostart/deskseek.desktop.
std::string AutostartEntryPath();
// The Run value's command from the entry's Exec line, or std::nullopt when
// there is no entry (or it has no Exec line).
std::optional<std::string> ReadAutostartCommand();
// Writes the entry (atomically) for a command "\"program\" arguments"; false
// for an empty command or when the file cannot be written.
bool WriteAutostartCommand(std::string_view command);
// False when there was no entry.
bool DeleteAutostartEntry();

// Forgets the cached mail-handler answer.
void ResetAnswerCaches();

// The text of a desktop entry's Exec key for these arguments (quoted as the
// desktop entry format wants, '%' doubled, then string-escaped), and back.
std::string DesktopExecFromArgs(const std::vector<std::string>& args);
std::vector<std::string> ArgsFromDesktopExec(std::string_view exec);

}  // namespace platform::registry_detail
