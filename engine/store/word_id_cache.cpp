#include "engine/store/word_id_cache.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

uint64_t Load64(const char* p) {
  return platform::le::Get64(reinterpret_cast<const uint8_t*>(p));
}

uint64_t Load32(const char* p) {
  return platform::le::Get32(reinterpret_cast<const uint8_t*>(p));
}

// The first n bytes of p (1 <= n <= 24) as three zero-padded little-endian
// words, read with fixed-size loads that stay inside the n bytes (the last
// load overlaps the one before it and shifts the repeated bytes out). The
// same bytes as a memcpy into zeroed words, without the store-to-load stall
// of reading back what a variable-length copy wrote byte by byte.
void LoadKey(const char* p, size_t n, uint64_t (&key)[3]) {
  key[1] = 0;
  key[2] = 0;
  if (n >= 8) {
    key[0] = Load64(p);
    if (n > 16) {
      key[1] = Load64(p + 8);
      key[2] = Load64(p + n - 8) >> (8 * (24 - n));
    } else if (n > 8) {
      key[1] = Load64(p + n - 8) >> (8 * (16 - n));
    }
  } else if (n >= 4) {
    const uint64_t lo = Load32(p);
    const uint64_t hi = Load32(p + n - 4) >> (8 * (8 - n));
    key[0] = lo | (hi << 32);
  } else {
    uint64_t v = static_cast<unsigned char>(p[0]);
    if (n > 1) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[1])) << 8;
    if (n > 2) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[2])) << 16;
    key[0] = v;
  }
}

}  // namespace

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

TWordIdCache::TProbe TWordIdCache::Probe(std::string_view Word, int Field) {
  TProbe at;
  const size_t n = Word.size();
  if (n == 0 || n > kMaxWordBytes || Field < 0 || Field >= kIndxFieldCount) {
    at.Slot = kNoSlot;
    return at;
  }
  if (!slots_) {
    slots_ = std::make_unique<TEntry[]>(kSlots);  // value-initialised: every slot empty
  }
  LoadKey(Word.data(), n, at.Key);
  // Multiply-and-fold over the three key words; the top bits pick the slot.
  uint64_t h = (at.Key[0] * 0x9E3779B97F4A7C15ull) ^ (at.Key[1] * 0xC2B2AE3D27D4EB4Full) ^
               (at.Key[2] * 0x165667B19E3779F9ull) ^ (static_cast<uint64_t>(Field) << 8) ^ n;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  at.Slot = static_cast<uint32_t>(h >> (64 - kSlotBits));
  __builtin_prefetch(&slots_[at.Slot]);
  return at;
}

TWordIdCache::TResult TWordIdCache::Lookup(const TISPELL& Ispell, std::string_view Word, int Field,
                                           const TProbe& At) {
  TResult r;
  ++lookups_;
  if (At.Slot == kNoSlot) {
    int count;
    r.Id = Ispell.GetWordId(Word, Field, r.Kind, count, r.Stop, normal_);
    return r;
  }
  const size_t n = Word.size();
  TEntry& e = slots_[At.Slot];
  r.Slot = At.Slot;
  if (e.Len == n && (e.Info & 0x1F) == Field && e.Key[0] == At.Key[0] && e.Key[1] == At.Key[1] &&
      e.Key[2] == At.Key[2]) {
    ++hits_;
    r.Id = e.Id;
    r.Kind = (e.Info & 0x20) ? kWordKindLatin : kWordKindOther;
    r.Stop = (e.Info & 0x40) != 0;
    r.Row = e.Row != kNoRow ? e.Row : -1;
    return r;
  }

  int count;
  r.Id = Ispell.GetWordId(Word, Field, r.Kind, count, r.Stop, normal_);
  std::memcpy(e.Key, At.Key, sizeof e.Key);
  e.Id = r.Id;
  e.Row = kNoRow;
  e.Len = static_cast<uint8_t>(n);
  e.Info =
      static_cast<uint8_t>(Field | (r.Kind == kWordKindLatin ? 0x20 : 0) | (r.Stop ? 0x40 : 0));
  return r;
}
