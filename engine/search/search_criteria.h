// TSearchCriteria and TSearchCriterias: a search as the main window and the
// smart-folder list hand it to the engine: exactly 20 pairs {text, kind} of
// which the first Count are in use. Kind is a field index of IndxFieldTags
// (0 = the body text) or kRawQueryKind for raw query text. Plain values,
// copied into search threads and smart folders.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int32_t kRawQueryKind = -1;
inline constexpr int kSearchCriteriaCount = 20;

struct TSearchCriteria {
  std::string Text;
  int32_t Kind = 0;
};

using TSearchCriterias = std::array<TSearchCriteria, kSearchCriteriaCount>;
