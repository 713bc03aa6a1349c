// An Internet Explorer URL history and page cache held in memory, for the
// tests of the history reader and the crawler's history source: the entries
// in the order the enumerator gives them, the cache entries by address, and
// counts of what the reader called (COM initialisations, the filter set).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/url_history.h"

// Plays the whole backend from memory: CreateUrlHistory hands out a Stg, its EnumUrls hands out an
// Enum that walks Entries, and cache lookups go to Cache. Stg and Enum hold only a reference to
// this object, so it must outlive them. The filter is kept here, not in the Enum, so a filter set
// through one enumerator also applies to the others, while each has its own position.
class FakeUrlHistory : public platform::urlhist::UrlHistoryBackend {
 public:
  using HResult = platform::urlhist::HResult;

  std::vector<platform::urlhist::StatUrl> Entries;
  // By address.
  std::map<std::string, platform::urlhist::CacheEntryInfo> Cache;
  // Answers to give: CoInitialize's, and CreateUrlHistory failing.
  HResult InitAnswer = platform::urlhist::kOk;
  bool NoHistoryObject = false;
  // What the reader did.
  int Initialized = 0;
  int Uninitialized = 0;
  int Unlocked = 0;
  std::u16string Filter;
  bool FilterSet = false;

  void Add(std::u16string Url, std::u16string Title, uint64_t LastVisited) {
    platform::urlhist::StatUrl row;
    row.Url = std::move(Url);
    row.Title = std::move(Title);
    row.LastVisited = LastVisited;
    Entries.push_back(std::move(row));
  }

  // Counts the call even when InitAnswer is a failure, so Initialized may rightly exceed
  // Uninitialized.
  HResult CoInitialize() override {
    ++Initialized;
    return InitAnswer;
  }
  void CoUninitialize() override { ++Uninitialized; }
  HResult CreateUrlHistory(std::unique_ptr<platform::urlhist::UrlHistoryStg2>& History) override {
    if (NoHistoryObject) return platform::urlhist::kErrClassNotRegistered;
    History = std::make_unique<Stg>(*this);
    return platform::urlhist::kOk;
  }
  uintptr_t RetrieveUrlCacheEntryStream(const std::string& Url,
                                        platform::urlhist::CacheEntryInfo* Info, uint32_t& InfoSize,
                                        bool) override {
    const auto it = Cache.find(Url);
    if (it == Cache.end()) return 0;
    // The size grows with the strings: lengths of 20, 30 and 10 need 80 + 60 = 140. A null Info or
    // a smaller InfoSize gets 0 back with 140 in InfoSize, so the caller can retry; an unknown
    // address also gives 0 but leaves InfoSize alone.
    const uint32_t needed =
        static_cast<uint32_t>(80 + it->second.SourceUrl.size() + it->second.LocalFileName.size() +
                              it->second.HeaderInfo.size());
    if (Info == nullptr || InfoSize < needed) {
      InfoSize = needed;
      return 0;
    }
    *Info = it->second;
    // Handles count up from 1, because 0 means failure.
    return next_handle_++;
  }
  bool UnlockUrlCacheEntryStream(uintptr_t) override {
    ++Unlocked;
    return true;
  }

 private:
  class Enum : public platform::urlhist::EnumStatUrl {
   public:
    explicit Enum(FakeUrlHistory& Owner) : owner_(Owner) {}
    HResult SetFilter(std::u16string_view Prefix, uint32_t) override {
      owner_.Filter = std::u16string(Prefix);
      owner_.FilterSet = true;
      return platform::urlhist::kOk;
    }
    HResult Next(uint32_t Count, std::vector<platform::urlhist::StatUrl>& Rows,
                 uint32_t& Fetched) override {
      Rows.clear();
      // Entries the filter rejects advance at_ but don't count towards Count.
      while (Rows.size() < Count && at_ < owner_.Entries.size()) {
        const auto& row = owner_.Entries[at_++];
        if (owner_.FilterSet && !row.Url.starts_with(owner_.Filter)) continue;
        Rows.push_back(row);
      }
      Fetched = static_cast<uint32_t>(Rows.size());
      // A short batch still carries rows: with three matches and Count 2, the calls give two rows
      // with kOk, then one with kFalse.
      return Fetched == Count ? platform::urlhist::kOk : platform::urlhist::kFalse;
    }

   private:
    FakeUrlHistory& owner_;
    size_t at_ = 0;
  };
  class Stg : public platform::urlhist::UrlHistoryStg2 {
   public:
    explicit Stg(FakeUrlHistory& Owner) : owner_(Owner) {}
    HResult EnumUrls(std::unique_ptr<platform::urlhist::EnumStatUrl>& Out) override {
      Out = std::make_unique<Enum>(owner_);
      return platform::urlhist::kOk;
    }

   private:
    FakeUrlHistory& owner_;
  };

  uintptr_t next_handle_ = 1;
};
