/*
 * Turns an untrusted name and some bytes into a new file in the temporary folder. The name is
 * first reduced to a safe last component, then prefixed with a fresh unique part for each try
 * until a file can be created exclusively. The caller's path is filled only once the whole content
 * is written, so it stays empty on failure.
 */
#include "ui/actions/temp_item_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_handle.h"

namespace {

constexpr size_t kMaxNameBytes = 200;
constexpr int kNameTries = 100;

// The byte count of Text cut to at most Max bytes at a UTF-8 boundary.
size_t CutAtCharBoundary(std::string_view Text, size_t Max) {
  if (Text.size() <= Max) return Text.size();
  // Text[cut] is the first byte dropped; while it is a continuation byte the cut would split a
  // character. With Max 200 and a three-byte character at 199 to 201, the cut moves back to 199.
  size_t cut = Max;
  while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

bool SafeAttachmentName(std::string_view Name, std::string& Safe) {
  Safe.clear();
  const size_t sep = Name.find_last_of("/\\");
  if (sep != std::string_view::npos) Name.remove_prefix(sep + 1);
  std::string clean;
  clean.reserve(Name.size());
  for (char c : Name) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    clean.push_back(c);
  }
  // Tested after the filtering, since removing control characters can itself leave "..".
  if (clean.empty() || clean == "." || clean == "..") return false;
  if (clean.size() > kMaxNameBytes) {
    const size_t dot = clean.rfind('.');
    std::string ext;
    // A tail over 16 bytes, dot included, is not kept as an extension. A 250-byte name ending in
    // ".pdf" keeps 196 bytes plus these 4.
    if (dot != std::string::npos && clean.size() - dot <= 16) ext = clean.substr(dot);
    const size_t keep = CutAtCharBoundary(clean, kMaxNameBytes - ext.size());
    clean = clean.substr(0, keep) + ext;
  }
  Safe = std::move(clean);
  return true;
}

bool WriteTempItemFile(const std::string& TempDir, std::string_view Name, std::string_view Content,
                       std::string& Path) {
  return WriteTempItemFile(TempDir, Name, Content, Path, [] {
    thread_local std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<uint32_t> dist(0, 0xFFFFFFu);
    char unique[16];
    std::snprintf(unique, sizeof unique, "a%06x_", dist(rng));
    return std::string(unique);
  });
}

bool WriteTempItemFile(const std::string& TempDir, std::string_view Name, std::string_view Content,
                       std::string& Path, const std::function<std::string()>& Unique) {
  Path.clear();
  std::string safe;
  if (TempDir.empty() || TempDir.back() != '/' || !SafeAttachmentName(Name, safe)) return false;
  if (::mkdir(TempDir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string candidate = TempDir + Unique() + safe;
    int err = 0;
    platform::FileHandle file =
        platform::FileHandle::Open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, &err);
    if (!file.Valid()) {
      // Only a taken name is worth another try; other errors end the loop.
      if (err == EEXIST) continue;
      return false;
    }
    const bool written =
        file.Write(Content.data(), Content.size()) == static_cast<int64_t>(Content.size()) ||
        Content.empty();
    file.Close();
    if (!written) {
      ::unlink(candidate.c_str());
      return false;
    }
    Path = candidate;
    return true;
  }
  return false;
}
