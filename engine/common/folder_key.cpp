#include "engine/common/folder_key.h"

#include "engine/common/crc_32.h"
#include "engine/common/indx_fields.h"

namespace {

// Checksum of the key prefix "gfiledir1983:", computed once.
uint32_t PrefixCrc() {
  static const uint32_t crc = StringCrc32Update(StringCrc32(IndxFieldTags[fldGFileDir]), ":");
  return crc;
}

}  // namespace

std::string FolderKeyText(std::string_view Folder) {
  if (Folder.empty()) return {};
  size_t lead = 0;
  while (lead < Folder.size() && Folder[lead] == '/') ++lead;
  std::string key;
  key.reserve(Folder.size() + 1);
  if (lead > 0) key.push_back('/');
  key.append(Folder.substr(lead));
  if (key.back() != '/') key.push_back('/');
  return key;
}

int32_t FolderId(std::string_view Folder) {
  return static_cast<int32_t>(StringCrc32Update(PrefixCrc(), FolderKeyText(Folder)));
}

int32_t FolderLevelCount(std::string_view Folder) {
  const std::string key = FolderKeyText(Folder);
  int32_t n = 0;
  for (char c : key) n += c == '/';
  return n;
}

void GetDirIds(std::string_view Folder, std::vector<int32_t>& Ids) {
  const std::string key = FolderKeyText(Folder);
  const size_t have = Ids.size();
  // Each level is the key text up to and including one of its "/"; the
  // checksum runs forward over the text so every level costs its own bytes.
  uint32_t crc = PrefixCrc();
  size_t level = 0;
  size_t from = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '/') continue;
    crc = StringCrc32Update(crc, std::string_view(key).substr(from, i + 1 - from));
    from = i + 1;
    if (++level > have) Ids.push_back(static_cast<int32_t>(crc));
  }
}
