// TIndxSearchConnBase: what the index store needs of a search connection.
// The search side derives its connection (TIndx_Search) from it and keeps
// the objects in TIndxStore::SearchConnections, adding and removing them only
// under the engine's main lock. Every writer of the index takes the full
// lock (TIndxStore::LockIndx kind 1: the main lock, then every connection's Lock
// in list order), so a search working under its connection's Lock never sees
// memory or files being changed. Before the store replaces index files it
// closes every connection's file handles (CloseFiles) and opens them again
// afterwards (OpenFiles), both inside the full lock.
//
// Lock is a capability of the thread-safety analysis: the search side
// declares the connection's fields GUARDED_BY it. The full lock takes every
// connection's Lock of a list whose length is known only at run time, which
// the analysis cannot name; code that the store calls inside the full lock
// therefore takes Lock itself again (it is re-entrant).
#pragma once

#include "platform/recursive_lock.h"

class TIndxSearchConnBase {
 public:
  TIndxSearchConnBase() = default;
  TIndxSearchConnBase(const TIndxSearchConnBase&) = delete;
  TIndxSearchConnBase& operator=(const TIndxSearchConnBase&) = delete;
  virtual ~TIndxSearchConnBase() = default;

  // The connection's own lock (re-entrant).
  platform::RecursiveMutex Lock;

  // Closes the connection's read handles on the index files.
  virtual void CloseFiles() = 0;
  // Opens them again (the pairs, "_d", "_b"); false when that fails.
  virtual bool OpenFiles() = 0;
};
