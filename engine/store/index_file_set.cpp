// The file set of one index: its names, and removing the whole set.
#include "engine/store/index_file_set.h"

#include <unistd.h>

namespace {

// Builds the names of an index's files from kIndexFileSet and deletes the set by those same names.
// IndexFileSuffix uses the enum value as the row number, so the checks here stop the build when a
// row is out of place.
constexpr bool TableInEnumOrder() {
  for (size_t i = 0; i < kIndexFileSet.size(); ++i)
    if (static_cast<size_t>(kIndexFileSet[i].File) != i) return false;
  return true;
}
static_assert(TableInEnumOrder(), "kIndexFileSet must list the files in TIndexFile order");
// PostingsSpare is 17, so the table must have 18 rows.
static_assert(kIndexFileSet.size() == static_cast<size_t>(TIndexFile::PostingsSpare) + 1);

}  // namespace

std::string IndexFileName(std::string_view IndexName, TIndexFile File) {
  std::string name(IndexName);
  name += '_';
  name += IndexFileSuffix(File);
  return name;
}

std::string IndexFilePath(std::string_view Folder, std::string_view IndexName, TIndexFile File) {
  return std::string(Folder) + IndexFileName(IndexName, File);
}

std::vector<std::string> IndexFileNames(std::string_view IndexName) {
  std::vector<std::string> out;
  out.reserve(kIndexFileSet.size());
  for (const TIndexFileEntry& e : kIndexFileSet) out.push_back(IndexFileName(IndexName, e.File));
  return out;
}

void DeleteIndexFileSet(const std::string& Folder, std::string_view IndexName) {
  std::string folder = Folder;
  // IndexFilePath and this loop join without adding a slash: "idx" and "1_w" would become
  // "idx1_w". An empty folder stays empty, which leaves the paths relative.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const std::string& name : IndexFileNames(IndexName)) {
    const std::string path = folder + name;
    ::unlink(path.c_str());
    ::unlink((path + ".new").c_str());
  }
}
