/*
 * Tries a stored name as given and scans the folder only when that is no regular file.
 */
#include "readers/oe/store_file_name.h"

#include <filesystem>
#include <system_error>

#include "platform/log.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string FindStoreFile(const std::string& StoreDir, const std::string& Name,
                          TIndxConfBase* Conf) {
  if (Name.empty()) return {};
  // The explicit length 3 keeps the NUL in the searched set, where a plain literal would end
  // before it.
  if (Name == "." || Name == ".." ||
      Name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    ConfLogOf(Conf)(
        [&] { return "FindStoreFile: the store names a file outside its folder: " + Name; },
        TIndxLog::kNotice);
    return {};
  }
  if (IsRegularFile(StoreDir + Name)) return StoreDir + Name;
  const std::string wanted = platform::LowerAscii(Name);
  const std::string wanted_utf8 = platform::LowerAscii(platform::ToUtf8Guess(Name));
  std::string best;
  std::error_code ec;
  for (fs::directory_iterator it(StoreDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    const std::string lower = platform::LowerAscii(entry);
    if ((lower != wanted && lower != wanted_utf8) || !IsRegularFile(StoreDir + entry)) continue;
    // Directory order is unspecified, so the smallest name wins: for "inbox.dbx", "INBOX.DBX" is
    // taken before "Inbox.dbx".
    if (best.empty() || entry < best) best = std::move(entry);
  }
  return best.empty() ? std::string() : StoreDir + best;
}
