// The set operations of a query's evaluation on TFINDDOCS of ascending ids:
// intersection, union and difference. Called on the search thread under
// its connection's lock; they move the inputs' Cursor and read their hash
// (the word lookup's sets and these results are hashed).
//
// Each returns the resulting set or null. When the result is a new set, Owned
// holds it (the caller keeps Owned alive as long as it uses the result);
// when it is one of the inputs, or null, Owned is empty. Items of a new set
// carry weight 1 and no positions. An empty result is null.
#pragma once

#include <memory>
#include <vector>

#include "engine/search/find_docs.h"

// Documents in every set; one set returns itself, none (or a null or empty
// input) null. Stops as soon as one set runs out.
TFINDDOCS* AndDocs(const std::vector<TFINDDOCS*>& Sets, std::unique_ptr<TFINDDOCS>& Owned);
// Documents in any set; null inputs are skipped, one set returns itself.
TFINDDOCS* OrDocs(const std::vector<TFINDDOCS*>& Sets, std::unique_ptr<TFINDDOCS>& Owned);
// Documents of Positive that Negative lacks; Positive itself when Negative
// is null.
TFINDDOCS* NotDocs(TFINDDOCS* Positive, TFINDDOCS* Negative, std::unique_ptr<TFINDDOCS>& Owned);
