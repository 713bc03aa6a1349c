/*
 * Keeps a list of running search jobs and admits or refuses new ones. EnterShared compares a new
 * job with the entries and adds it if none conflicts, EnterOwn adds without a test, and the
 * returned ticket later changes or removes its entry by serial. A ticket holds a plain pointer to
 * its owner, so the TSearchAdmission must outlive it.
 */
#include "engine/search/search_admission.h"

#include <algorithm>
#include <utility>

TSearchAdmission::TTicket::TTicket(TTicket&& Other) noexcept
    : owner_(std::exchange(Other.owner_, nullptr)), serial_(Other.serial_) {}

TSearchAdmission::TTicket& TSearchAdmission::TTicket::operator=(TTicket&& Other) noexcept {
  // A ticket moved onto itself must keep its place. Otherwise the old entry goes first, since
  // nothing could remove it once its serial is overwritten.
  if (this != &Other) {
    Leave();
    owner_ = std::exchange(Other.owner_, nullptr);
    serial_ = Other.serial_;
  }
  return *this;
}

TSearchAdmission::TTicket::~TTicket() {
  Leave();
}

void TSearchAdmission::TTicket::SetConnection(const std::string& Id) {
  if (owner_) owner_->Update(serial_, TConnState::Serving, Id);
}

void TSearchAdmission::TTicket::ClearConnection() {
  // Closed matches neither test in EnterShared, so the entry is still counted but refuses no one.
  if (owner_) owner_->Update(serial_, TConnState::Closed, std::string());
}

void TSearchAdmission::TTicket::Leave() {
  // Clearing owner_ here makes a second Leave, or the destructor after it, do nothing.
  if (owner_) std::exchange(owner_, nullptr)->Remove(serial_);
}

TSearchAdmission::TTicket TSearchAdmission::EnterShared(const std::string& ConnectionId,
                                                        uint8_t Group) {
  std::lock_guard<std::mutex> g(lock_);
  for (const TEntry& e : entries_) {
    if (e.Own) continue;
    if (e.State == TConnState::Serving && !ConnectionId.empty() && e.ConnectionId == ConnectionId)
      return TTicket();
    if (e.State == TConnState::None && e.Group == Group) return TTicket();
  }
  TEntry e;
  // Serials start at 1 and are not reused, so a ticket reaches only its own entry.
  e.Serial = ++next_serial_;
  e.Group = Group;
  if (!ConnectionId.empty()) {
    e.State = TConnState::Serving;
    e.ConnectionId = ConnectionId;
  }
  entries_.push_back(std::move(e));
  return TTicket(this, entries_.back().Serial);
}

TSearchAdmission::TTicket TSearchAdmission::EnterOwn() {
  std::lock_guard<std::mutex> g(lock_);
  TEntry e;
  e.Serial = ++next_serial_;
  e.Own = true;
  entries_.push_back(std::move(e));
  return TTicket(this, entries_.back().Serial);
}

size_t TSearchAdmission::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return entries_.size();
}

void TSearchAdmission::Update(uint64_t Serial, TConnState State, const std::string& Id) {
  std::lock_guard<std::mutex> g(lock_);
  for (TEntry& e : entries_) {
    if (e.Serial != Serial) continue;
    e.State = State;
    e.ConnectionId = Id;
    return;
  }
}

void TSearchAdmission::Remove(uint64_t Serial) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const TEntry& e) { return e.Serial == Serial; });
  if (it != entries_.end()) entries_.erase(it);
}
