// registry_file_fuzz: arbitrary bytes as the text of a registry hive file.
// The parser must take any text without a crash; a text it accepts must
// come back from its own file text unchanged: the written text parses
// again, to a hive whose text is the same. The generation peek reads the
// same bytes. Any crash, hang, runaway allocation or a round trip that
// differs is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it and passes the
// folder as a corpus), the file text of a small hive (nested keys, every
// value type, names and texts needing escapes) is written there once.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"

using platform::RegValue;
using platform::registry_detail::CreateKey;
using platform::registry_detail::Hive;
using platform::registry_detail::ParseHive;
using platform::registry_detail::PeekGeneration;
using platform::registry_detail::SerializeHive;
using platform::registry_detail::SplitKeyPath;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* seeds = std::getenv("FUZZ_SEED_DIR");
  if (!seeds || !*seeds) return 0;
  Hive hive;
  hive.generation = 42;
  auto* key = CreateKey(hive.root, SplitKeyPath("Software\\deskseek\\Settings"));
  key->SetValue(RegValue::String("Name", "a \"quoted\" text\\with\nlines"));
  key->SetValue(RegValue::ExpandString("Path", "%HOME%/docs"));
  key->SetValue(RegValue::Integer("Count", -7));
  CreateKey(hive.root, SplitKeyPath("Software\\Other key=\xc3\xa9"))
      ->SetValue(RegValue::String("", "default value"));
  std::ofstream(std::string(seeds) + "/small_hive", std::ios::binary) << SerializeHive(hive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PeekGeneration(text);
  Hive hive;
  std::vector<std::string> problems;
  if (!ParseHive(text, hive, problems)) return 0;
  const std::string written = SerializeHive(hive);
  Hive again;
  problems.clear();
  if (!ParseHive(written, again, problems) || !problems.empty()) std::abort();
  if (SerializeHive(again) != written) std::abort();
  if (again.generation != hive.generation) std::abort();
  return 0;
}
