// TSearchAdmission: which search-side jobs may run at the same time, so that
// only one thread works on a search connection at once. A search thread
// enters when it starts and leaves when it ends (the ticket does that);
// a refused job ends at once without doing anything.
//
// Jobs on a shared connection (the main window's searches, redraws, sorts,
// document reads) are refused when another listed job serves the same
// connection id, or when another job of the same group has no connection
// yet (it may be creating the very connection this one is asking for). A job
// whose connection has been closed meanwhile holds none and creates none, so
// it blocks nobody.
//
// Jobs with a connection of their own (the special search of the indexing
// side, which opens a temporary connection and closes it before it ends)
// cannot collide with anyone: they are always admitted and never make
// another job wait. So a special search is never dropped, and the folder
// deletion that relies on it always runs.
//
// Thread-safe: the busy test and the insertion happen under one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TSearchAdmission {
 public:
  // A job's place in the list; leaves the list when destroyed. Not copyable;
  // movable, so a launcher can hand it to its thread.
  class TTicket {
   public:
    TTicket() = default;
    TTicket(TTicket&& Other) noexcept;
    TTicket& operator=(TTicket&& Other) noexcept;
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    ~TTicket();

    // False for a refused job (which must end at once).
    bool Admitted() const { return owner_ != nullptr; }
    // The job now serves the connection Id (the connection notice).
    void SetConnection(const std::string& Id);
    // The job's connection was closed: it serves none and will open none.
    void ClearConnection();
    // Leaves the list now (the destructor does it otherwise).
    void Leave();

   private:
    friend class TSearchAdmission;
    TTicket(TSearchAdmission* Owner, uint64_t Serial) : owner_(Owner), serial_(Serial) {}
    TSearchAdmission* owner_ = nullptr;
    uint64_t serial_ = 0;
  };

  TSearchAdmission() = default;
  TSearchAdmission(const TSearchAdmission&) = delete;
  TSearchAdmission& operator=(const TSearchAdmission&) = delete;

  // A job of Group on the shared connection ConnectionId (empty when the
  // connection does not exist yet; then the job has no connection until
  // SetConnection).
  TTicket EnterShared(const std::string& ConnectionId, uint8_t Group);
  // A job that opens and closes a connection of its own: always admitted.
  TTicket EnterOwn();

  // Jobs listed now.
  size_t Count() const;

 private:
  enum class TConnState : uint8_t { None, Serving, Closed };
  struct TEntry {
    uint64_t Serial = 0;
    uint8_t Group = 0;
    bool Own = false;
    TConnState State = TConnState::None;
    std::string ConnectionId;
  };

  void Update(uint64_t Serial, TConnState State, const std::string& Id);
  void Remove(uint64_t Serial);

  mutable std::mutex lock_;
  std::vector<TEntry> entries_;
  uint64_t next_serial_ = 0;
};
