// indx_conf_fuzz: arbitrary bytes as conf.txt. DESKSEEK_HOME points at a
// per-process temporary folder, so the configuration reads its conf.txt
// there; each input is parsed by the INI parser itself (sections, their
// values, the numbers) and then loaded by a light configuration with its
// extension table built, as the settings side does. The loader makes the
// index folder's temporary folder, so an "indx_dir" the input names is
// pointed into the temporary folder first (the file then goes through the
// parser's own text). Any crash, hang or runaway allocation is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pipeline/config/indx_conf.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace {

std::string& Home() {
  static std::string home;
  return home;
}

void RemoveHome() {
  std::error_code ec;
  if (!Home().empty()) fs::remove_all(Home(), ec);
}

void ReadAll(const platform::IniFile& ini) {
  for (const std::string& section : ini.ReadSections()) {
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      ini.ReadInteger(section, key, 0);
      ini.ReadBool(section, key, false);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/indx-conf-fuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  Home() = std::string(buf.data()) + "/";
  std::atexit(RemoveHome);
  setenv("DESKSEEK_HOME", Home().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::IniFile ini;
  ini.Parse(text);
  ReadAll(ini);
  const std::string conf_file = Home() + "conf.txt";
  {
    std::ofstream out(conf_file, std::ios::binary | std::ios::trunc);
    if (ini.ReadString("global", "indx_dir", "").empty()) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {
      ini.WriteString("global", "indx_dir", Home() + "INDX/");
      out << ini.Text();
    }
  }
  TINDXCONF conf(true);
  conf.LoadFromFile(0, true, false);
  unlink(conf_file.c_str());
  return 0;
}
