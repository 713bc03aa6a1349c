// TPlugMsgGet: the reader end of the add-in queue, in deskseek. Get takes the
// newest record out of the queue. It trusts nothing in the block: a Length
// outside 0..1,024 is kept inside it (below 0: an empty text), and a Count
// outside 0..100 empties the queue with a log line, so a damaged block is
// usable again at the next record instead of staying empty for good.
#pragma once

#include <cstdint>
#include <string>

#include "plugmsg/plug_msg_base.h"

class TPlugMsgGet : public TPlugMsgBase {
 public:
  using TPlugMsgBase::TPlugMsgBase;

  // Kind := 0, Text := ""; then, when a record is queued, the newest one is
  // taken out: its kind (slot 0's kind reads as 1, the Count it shares) and
  // text, and true. False for an empty queue, no block, or a mutex not had
  // within kPlugMutexWaitMs.
  bool Get(int32_t& Kind, std::string& Text);
};
