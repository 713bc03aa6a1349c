/*
 * Joins two history sources into one cursor and looks up cached pages beside it. Start loads the
 * cache lists, prepares the Mork scanner over a spill file, opens the places database and then
 * calls GoNext for the first page. GoNext uses up the Mork rows first, remembering their addresses
 * in Given, and then passes over those addresses in the database. ReadCache depends on the lists
 * that Start loaded, so it finds nothing before Start or after Finish.
 */
#include "readers/firefox/moz_hist_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/common/temp_names_in_use.h"
#include "platform/file_handle.h"
#include "readers/firefox/mork_scanner.h"
#include "readers/firefox/moz_cache2.h"
#include "readers/firefox/moz_disk_cache.h"
#include "readers/firefox/moz_files.h"
#include "readers/firefox/moz_places.h"
#include "readers/thunderbird/moz_profile.h"

namespace {

// A history file larger than this is not read.
constexpr int64_t kHistoryLimit = int64_t{1} << 30;
// The most compressed bytes read for one cached page.
constexpr int64_t kPackedLimit = int64_t{64} << 20;

// The dictionary values, spilled to a file so that a large history keeps
// only their places in memory.
class TSpillStore final : public TMorkValueStore {
 public:
  // The name is registered as in use before the file is created, and is released only after the
  // destructor has deleted the file, so there is no moment when the file exists unregistered.
  explicit TSpillStore(std::string Path) : path_(std::move(Path)), in_use_(path_) {
    ::unlink(path_.c_str());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  ~TSpillStore() override {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  TSpillStore(const TSpillStore&) = delete;
  TSpillStore& operator=(const TSpillStore&) = delete;

  bool Ok() const { return fd_ >= 0; }

  bool Put(uint64_t Id, std::string_view Value) override {
    // The position is set each time because a failed write may have moved it. As end_ grows only
    // after a full write, the next Put overwrites such a remnant.
    if (fd_ < 0 || ::lseek(fd_, end_, SEEK_SET) != end_ ||
        !platform::WriteAllFd(fd_, Value.data(), Value.size()))
      return false;
    // Each entry is an offset and a length: after "abc" and "de" the entries are {0, 3} and {3,
    // 2}, and end_ is 5. Storing an Id again points it to the new bytes, and the old ones stay in
    // the file unused.
    places_[Id] = {end_, static_cast<int64_t>(Value.size())};
    end_ += static_cast<off_t>(Value.size());
    return true;
  }

  bool Get(uint64_t Id, std::string& Value) override {
    Value.clear();
    const auto it = places_.find(Id);
    if (it == places_.end() || fd_ < 0) return false;
    Value.resize(static_cast<size_t>(it->second.second));
    int64_t got = 0;
    while (got < it->second.second) {
      const ssize_t n =
          ::pread(fd_, Value.data() + got, static_cast<size_t>(it->second.second - got),
                  static_cast<off_t>(it->second.first + got));
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means that the file is shorter than the entry says; it fails like an error
      // rather than giving part of a value.
      if (n <= 0) {
        Value.clear();
        return false;
      }
      got += n;
    }
    return true;
  }

 private:
  std::string path_;
  // Kept from the TEMP cleanup while in use.
  TTempNameInUse in_use_;
  int fd_ = -1;
  off_t end_ = 0;
  std::unordered_map<uint64_t, std::pair<int64_t, int64_t>> places_;
};

std::string BaseName(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool IsDir(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct TMozHistData::TState {
  std::string ProfileDir;
  std::string CacheDir;
  bool SkipCaches = false;
  bool Incomplete = false;
  std::string Problem;

  // Mork holds a reference to the store in Spill. Spill is declared first so that it is destroyed
  // last, and wherever both are reset Mork goes first.
  std::unique_ptr<TSpillStore> Spill;
  std::unique_ptr<TMorkScanner> Mork;
  TMozPlaces Places;
  bool PlacesOpen = false;
  std::unordered_set<std::string> Given;
  TMozDiskCache Disk;
  TMozCache2 Cache2;
};

TMozHistData::TMozHistData(std::string TempDir)
    : TempDir_(std::move(TempDir)), State_(std::make_unique<TState>()) {
  while (TempDir_.size() > 1 && TempDir_.back() == '/') TempDir_.pop_back();
}

TMozHistData::~TMozHistData() {
  Finish();
}

void TMozHistData::UseProfile(std::string ProfileDir, std::string CacheDir) {
  State_->ProfileDir = std::move(ProfileDir);
  State_->CacheDir = std::move(CacheDir);
}

void TMozHistData::SkipCaches() {
  State_->SkipCaches = true;
}

bool TMozHistData::Start(std::string& URL, std::string& Title, TDateTime& LastVisited,
                         std::vector<std::string>* DebugLog) {
  // Drops the previous pass, so Start can be called again. Finish keeps the chosen folders,
  // SkipCaches, Incomplete and Problem; the last two are cleared here.
  Finish();
  TState& s = *State_;
  s.Incomplete = false;
  s.Problem.clear();
  const std::string profile =
      s.ProfileDir.empty() ? FindMozProfile(kFirefoxProductFolder) : s.ProfileDir;
  if (profile.empty() || !IsDir(profile)) return false;

  // The caches: in the folder given, in the profile, or where the
  // desktop keeps caches (~/.cache/mozilla/firefox/<profile folder name>).
  std::vector<std::string> cache_dirs;
  if (!s.SkipCaches && !s.CacheDir.empty()) cache_dirs.push_back(s.CacheDir);
  if (!s.SkipCaches) cache_dirs.push_back(profile);
  // The desktop's cache folder is a guess from the profile's name, so it is left out when the
  // caller named a cache folder.
  if (!s.SkipCaches && s.CacheDir.empty()) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and HOME is used instead.
    if (xdg && *xdg == '/')
      cache_dirs.push_back(std::string(xdg) + "/mozilla/firefox/" + BaseName(profile));
    else if (home && *home)
      cache_dirs.push_back(std::string(home) + "/.cache/mozilla/firefox/" + BaseName(profile));
  }
  bool disk = false, cache2 = false;
  for (const std::string& dir : cache_dirs) {
    // The two cache formats are searched for separately, and for each the first folder that loads
    // wins. The old format may thus come from the profile and the new one from the desktop's cache
    // folder.
    if (!disk) {
      const std::string old = mozfiles::FindAnyCase(dir, "Cache");
      disk = IsDir(old) && s.Disk.Load(old, DebugLog);
    }
    if (!cache2) cache2 = s.Cache2.Load(dir + "/cache2", DebugLog);
  }

  const std::string history = mozfiles::FindAnyCase(profile, "history.dat");
  const int64_t size = history.empty() ? -1 : mozfiles::RegularFileSize(history);
  if (size >= 0) {
    std::string raw;
    auto spill = std::make_unique<TSpillStore>(TempDir_ + "/moz_hist");
    // Checked before ReadRange, which would otherwise take the whole file into memory.
    if (size > kHistoryLimit) {
      s.Problem = "history.dat is larger than " + std::to_string(kHistoryLimit) + " bytes";
    } else if (!spill->Ok()) {
      s.Problem = "cannot create " + TempDir_ + "/moz_hist";
    } else if (platform::IoError failure; !mozfiles::ReadRange(history, 0, size, raw, &failure)) {
      s.Problem = "cannot read " + history;
      if (failure.Known()) s.Problem += ": " + failure.ErrorText();
    } else {
      // The store is handed over only once the text has been read; on the other branches the local
      // pointer deletes the spill file as it goes out of scope.
      s.Spill = std::move(spill);
      s.Mork = std::make_unique<TMorkScanner>(PrepareMorkText(raw), *s.Spill);
    }
  }
  s.PlacesOpen = s.Places.Open(profile, TempDir_, "moz_places.sqlite");
  // Problem can be set although the pass goes on, when only one of the two sources failed.
  // Incomplete stays false then.
  if (!s.PlacesOpen && !s.Places.Error().empty()) s.Problem = s.Places.Error();
  if (!s.Mork && !s.PlacesOpen) {
    // A history that is there but cannot be read is no empty history.
    s.Incomplete = !s.Problem.empty();
    return false;
  }
  return GoNext(URL, Title, LastVisited, DebugLog);
}

bool TMozHistData::GoNext(std::string& URL, std::string& Title, TDateTime& LastVisited,
                          std::vector<std::string>* /*DebugLog*/) {
  TState& s = *State_;
  if (s.Mork) {
    TMorkRow row;
    switch (s.Mork->Next(row)) {
      case TMorkScanner::TStep::Row:
        // The address is noted before it is moved into URL, since row.URL can't be relied on
        // afterwards.
        s.Given.insert(row.URL);
        URL = std::move(row.URL);
        Title = std::move(row.Title);
        if (Title.empty()) Title = URL;
        LastVisited = row.LastVisited;
        return true;
      // A cut file ends the whole pass: the database is closed too, so its visits are not given
      // after a history with a gap.
      case TMorkScanner::TStep::Cut:
        s.Incomplete = true;
        s.Problem = "history.dat ends inside a record (cut short)";
        s.Mork.reset();
        s.Spill.reset();
        s.Places.Close();
        s.PlacesOpen = false;
        return false;
      // Leaves the switch and goes on with the database in the same call, so the caller sees no
      // break between the sources.
      case TMorkScanner::TStep::End:
        s.Mork.reset();
        s.Spill.reset();
        break;
    }
  }
  if (!s.PlacesOpen) return false;
  for (;;) {
    std::string url, title;
    TDateTime visited = 0;
    switch (s.Places.NextVisit(url, title, visited)) {
      case TMozPlaces::TStep::Row:
        // This continue belongs to the for loop, so the next visit is fetched.
        if (s.Given.count(url)) continue;
        URL = std::move(url);
        Title = std::move(title);
        if (Title.empty()) Title = URL;
        LastVisited = visited;
        return true;
      case TMozPlaces::TStep::Failed:
        s.Incomplete = true;
        s.Problem = "places.sqlite: " + s.Places.Error();
        [[fallthrough]];
      case TMozPlaces::TStep::End:
        s.Places.Close();
        s.PlacesOpen = false;
        return false;
    }
  }
}

bool TMozHistData::Incomplete() const {
  return State_->Incomplete;
}

const std::string& TMozHistData::Problem() const {
  return State_->Problem;
}

bool TMozHistData::ReadCache(const std::string& URL, TMozCachedPage& Page, int64_t BodyLimit) {
  Page = {};
  const TState& s = *State_;
  std::string bytes;
  bool gzip = false;
  // The old cache is asked first. When it lists the address but its data cannot be read, the
  // look-up fails without trying the newer cache.
  if (const TMozCacheEntry* entry = s.Disk.Find(URL)) {
    gzip = entry->Meta.Gzip;
    // BodyLimit applies to the inflated body, so compressed bytes have a limit of their own here
    // and InflateBounded applies BodyLimit later.
    if (!s.Disk.ReadData(*entry, gzip ? kPackedLimit : BodyLimit, bytes)) return false;
    Page.ContentType = entry->Meta.ContentType;
  } else if (const TMozCache2Entry* entry2 = s.Cache2.Find(URL)) {
    gzip = entry2->Gzip;
    if (!s.Cache2.ReadData(*entry2, gzip ? kPackedLimit : BodyLimit, bytes)) return false;
    Page.ContentType = entry2->ContentType;
  } else {
    return false;
  }
  if (gzip) {
    // Page already has its content type by now, so it is emptied again to leave nothing half
    // filled on failure.
    if (!mozfiles::InflateBounded(bytes, BodyLimit, Page.Body)) {
      Page = {};
      return false;
    }
  } else {
    if (BodyLimit >= 0 && static_cast<int64_t>(bytes.size()) > BodyLimit)
      bytes.resize(static_cast<size_t>(BodyLimit));
    Page.Body = std::move(bytes);
  }
  return true;
}

void TMozHistData::Finish() {
  TState& s = *State_;
  s.Mork.reset();
  s.Spill.reset();
  s.Places.Close();
  s.PlacesOpen = false;
  s.Given.clear();
  // Assigning fresh objects drops the loaded lists, and entries found in them earlier must not be
  // used after this.
  s.Disk = TMozDiskCache();
  s.Cache2 = TMozCache2();
}
