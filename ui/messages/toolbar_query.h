// The toolbar block and its commands: what an outside toolbar program (or a
// second start with "stb") hands the running instance.
//
// "Zelmar ToolBar Search Q File" is a named memory of 1,032 bytes, written by
// the toolbar and only read here, little-endian:
//   offset 0  int32             Command  a TExternalCommand code; 0 = none
//   offset 4  int32             Length   number of text bytes that follow
//   offset 8  up to 1,024 bytes Text     the query, not terminated
// The reader never takes more than the 1,024 bytes the block holds; a Length
// of 0 or below gives an empty text.
//
// TMsgBase holds the block for its lifetime (the program keeps one for its
// whole run, so the memory exists while it runs); TMsgGet is one for a
// single read. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_memory.h"

inline constexpr const char* kToolBarMapName = "Zelmar ToolBar Search Q File";
inline constexpr size_t kToolBarQuerySize = 1032;
inline constexpr size_t kToolBarCommand = 0;
inline constexpr size_t kToolBarLength = 4;
inline constexpr size_t kToolBarText = 8;
inline constexpr int32_t kToolBarMaxText = 1024;

enum TExternalCommand : int32_t {
  ecNone = 0,
  ecSearch = 1,
  ecStopIndexing = 2,
  ecUpdateIndex = 3,
  ecShowOptions = 4,
  ecExit = 5,
  ecRebuildIndex = 6,
};

class TMsgBase {
 public:
  // Sets the name and opens the block.
  TMsgBase();
  ~TMsgBase() { CloseMap(); }
  TMsgBase(const TMsgBase&) = delete;
  TMsgBase& operator=(const TMsgBase&) = delete;

  // Closes any open block, then creates it or opens the existing one.
  void OpenMap();
  void CloseMap() { Map.reset(); }
  // Command := 0, Text := ""; then, when the block is open, the command and
  // the text as the layout above gives them.
  void Read(int32_t& Command, std::string& Text) const;

  const std::string MapName = kToolBarMapName;

 protected:
  std::unique_ptr<platform::NamedMemory> Map;
};

class TMsgGet : public TMsgBase {};

// Reads the block once through a TMsgGet.
void ReadToolBarQuery(int32_t& Command, std::string& Text);
