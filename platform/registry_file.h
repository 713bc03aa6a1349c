// The in-memory form of one registry hive and its text file (the format is
// described in registry.h). Used by the registry store only; no locking here:
// the store serialises every use. Parsing is defensive: bad input gives a
// problem text and never a crash.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::registry_detail {

// The form a name is compared in: Unicode simple case folding per character;
// bytes that are not valid UTF-8 are kept as they are.
std::string FoldName(std::string_view name);

// The names of a key path: "\" separated, empty names dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);
std::string JoinKeyPath(const std::vector<std::string>& names);

struct StoredValue {
  RegValue value;
  std::string folded;  // FoldName(value.name)
};

struct HiveKey {
  std::string name;                               // as created
  std::string folded;                             // FoldName(name)
  std::vector<StoredValue> values;                // in order of creation
  std::vector<std::unique_ptr<HiveKey>> subkeys;  // in order of creation

  HiveKey* FindSubkey(std::string_view folded_name);
  const HiveKey* FindSubkey(std::string_view folded_name) const;
  StoredValue* FindValue(std::string_view folded_name);
  const StoredValue* FindValue(std::string_view folded_name) const;
  // Writes a value, keeping the place of an existing one of that name.
  void SetValue(const RegValue& value);
  bool RemoveValue(std::string_view folded_name);
};

struct Hive {
  std::uint64_t generation = 0;
  HiveKey root;
};

// The key at the path (names as given, compared folded), or nullptr.
HiveKey* FindKey(HiveKey& root, const std::vector<std::string>& names);
const HiveKey* FindKey(const HiveKey& root, const std::vector<std::string>& names);
// The key at the path, created with its missing parents.
HiveKey* CreateKey(HiveKey& root, const std::vector<std::string>& names);

// The file text of a hive.
std::string SerializeHive(const Hive& hive);

// Parses a hive file. False (out left empty, problems[0] saying why) when the
// text is not a complete hive file; otherwise true, with a problem text for
// each bad line that was skipped.
bool ParseHive(std::string_view text, Hive& out, std::vector<std::string>& problems);

// The generation number from the first bytes of a hive file, or 0.
std::uint64_t PeekGeneration(std::string_view head);

// Replaces a file atomically: writes "<path>.tmp-<pid>-<n>" with the mode,
// fsyncs it, renames it over path and fsyncs the folder. On success st_out
// (when given) describes the new file; on failure error says which step
// failed and the old file is untouched.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                         std::string& error, struct stat* st_out);

}  // namespace platform::registry_detail
