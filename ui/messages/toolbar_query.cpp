/*
 * Opens the named block shared with the toolbar and copies a command and its text out of it;
 * ReadToolBarQuery does so through a mapping that lasts for the one call.
 */
#include "ui/messages/toolbar_query.h"

#include <algorithm>

#include "platform/little_endian.h"

TMsgBase::TMsgBase() {
  OpenMap();
}

void TMsgBase::OpenMap() {
  CloseMap();
  Map = platform::NamedMemory::Create(MapName, kToolBarQuerySize);
}

void TMsgBase::Read(int32_t& Command, std::string& Text) const {
  Command = 0;
  Text.clear();
  if (!Map) return;
  const uint8_t* block = Map->data();
  Command = platform::le::GetI32(block + kToolBarCommand);
  // Whatever the writer put in Length, the text stays inside the block.
  const int32_t length =
      std::clamp(platform::le::GetI32(block + kToolBarLength), 0, kToolBarMaxText);
  // A Length of 5000 becomes 1024, so reading ends at 8 + 1024 = 1032, the block's size.
  if (length != 0)
    Text.assign(reinterpret_cast<const char*>(block + kToolBarText), static_cast<size_t>(length));
}

void ReadToolBarQuery(int32_t& Command, std::string& Text) {
  TMsgGet reader;
  reader.Read(Command, Text);
}
