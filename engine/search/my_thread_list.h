// TMyThreadList: the list of running search threads. Search threads add
// themselves when they start and remove themselves when they end, each on its
// own thread; the engine walks the list between LockList and UnlockList. The
// lock is re-entrant, so a thread holding it may Add or Remove. The list does
// not own the threads.
#pragma once

#include <mutex>
#include <vector>

class TSearchThread;

class TMyThreadList {
 public:
  TMyThreadList() = default;
  TMyThreadList(const TMyThreadList&) = delete;
  TMyThreadList& operator=(const TMyThreadList&) = delete;
  ~TMyThreadList();

  // Appends Thread under the lock.
  void Add(TSearchThread* Thread);
  // Removes Thread under the lock; nothing when it is absent.
  void Remove(TSearchThread* Thread);
  // Enters the lock and gives the list; the caller must call UnlockList.
  std::vector<TSearchThread*>& LockList();
  void UnlockList();

  // Holds the lock for a scope: for (auto* t : TMyThreadList::Locked(list).List()).
  class Locked {
   public:
    explicit Locked(TMyThreadList& owner) : owner_(owner), list_(owner.LockList()) {}
    ~Locked() { owner_.UnlockList(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    std::vector<TSearchThread*>& List() { return list_; }

   private:
    TMyThreadList& owner_;
    std::vector<TSearchThread*>& list_;
  };

 private:
  std::recursive_mutex lock_;
  std::vector<TSearchThread*> list_;
};
