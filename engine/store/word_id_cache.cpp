#include "engine/store/word_id_cache.h"

#include <cstring>

void TWordIdCache::Clear() {
  if (slots_) std::memset(static_cast<void*>(slots_.get()), 0, kSlots * sizeof(TEntry));
  hits_ = 0;
  lookups_ = 0;
}

void TWordIdCache::UseSettings(const TISPELL& Ispell) {
  if (ispell_ == &Ispell && generation_ == Ispell.Generation()) return;
  ispell_ = &Ispell;
  generation_ = Ispell.Generation();
  Clear();
}

TWordIdCache::TResult TWordIdCache::GetWordId(const TISPELL& Ispell, std::string_view Word,
                                              int Field) {
  TResult r;
  ++lookups_;
  const size_t n = Word.size();
  if (n == 0 || n > kMaxWordBytes || Field < 0 || Field >= kIndxFieldCount) {
    int count;
    r.Id = Ispell.GetWordId(Word, Field, r.Kind, count, r.Stop, normal_);
    return r;
  }
  if (!slots_) {
    slots_ = std::make_unique<TEntry[]>(kSlots);  // value-initialised: every slot empty
  }

  uint64_t key[3] = {0, 0, 0};
  std::memcpy(key, Word.data(), n);
  // Multiply-and-fold over the three key words; the top bits pick the slot.
  uint64_t h = (key[0] * 0x9E3779B97F4A7C15ull) ^ (key[1] * 0xC2B2AE3D27D4EB4Full) ^
               (key[2] * 0x165667B19E3779F9ull) ^ (static_cast<uint64_t>(Field) << 8) ^ n;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  const uint32_t slot = static_cast<uint32_t>(h >> (64 - kSlotBits));
  TEntry& e = slots_[slot];
  r.Slot = slot;
  if (e.Len == n && (e.Info & 0x1F) == Field && e.Key[0] == key[0] && e.Key[1] == key[1] &&
      e.Key[2] == key[2]) {
    ++hits_;
    r.Id = e.Id;
    r.Kind = (e.Info & 0x20) ? kWordKindLatin : kWordKindOther;
    r.Stop = (e.Info & 0x40) != 0;
    return r;
  }

  int count;
  r.Id = Ispell.GetWordId(Word, Field, r.Kind, count, r.Stop, normal_);
  std::memcpy(e.Key, key, sizeof key);
  e.Id = r.Id;
  e.Row = kNoRow;
  e.Len = static_cast<uint8_t>(n);
  e.Info = static_cast<uint8_t>(Field | (r.Kind == kWordKindLatin ? 0x20 : 0) |
                                (r.Stop ? 0x40 : 0));
  return r;
}
