// Evaluation of a parsed query on a search connection and the relevance
// weight of its hits. Runs on the search thread under the connection's lock,
// after the word lookup has filled the terms' sets (TIndxSearchSide::New_Search_WORD_DOCS).
//
// Weights. For the weight terms of one document (each term set's Cursor on
// that document) the narrowest window holding one position of every term is
// sought (at most 400 windows), and a BM25-style sum (k1 2.0, b 0.01) over
// the terms is damped by exp(0.03 x window): weight = round(1e8 x S /
// exp(0.03 x window)), saturated to the 32-bit range (0 when not a number).
// The item's positions become the terms' list indexes followed by the
// smallest and largest position of the best window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/search/find_docs.h"
#include "engine/search/query_parser.h"
#include "engine/search/query_term.h"

class TIndxSearchSide;
class TIndx_Search;

// The index-wide numbers of the weight, read once per search.
struct TWeightStats {
  int64_t LiveDocs = 1;    // N, at least 1
  double AvgLength = 1.0;  // above 0
};
TWeightStats ReadWeightStats(TIndxSearchSide& Indx);

// The document length the weight uses for DocId (1,000 when unknown, at
// least 1).
int32_t WeightDocLength(TIndxSearchSide& Indx, int32_t DocId);

// log10(N / df) of Term, fixed for the whole search.
double TermIdf(const TWeightStats& Stats, const TQueryTerm& Term);

// Working arrays of CalcDocWeight, kept by the caller for a whole search so
// that weighting a hit allocates nothing once they have grown to the number
// of weight terms.
struct TWeightScratch {
  std::vector<const uint16_t*> Pos;
  std::vector<int32_t> Count, J, BestPos;
  std::vector<uint16_t> Values;
};

// Weights item ItemIndex of Result from Terms (each with its Docs' Cursor on
// the item's document; Idf[k] = TermIdf of Terms[k]) and replaces the item's
// positions (see above).
void CalcDocWeight(const TWeightStats& Stats, int32_t DocLength,
                   const std::vector<TQueryTerm*>& Terms, const std::vector<double>& Idf,
                   TWeightScratch& Scratch, TFINDDOCS& Result, int32_t ItemIndex);
// The same for one weight term (Term holds it, Idf its idf) whose Count
// positions in the document are the little-endian 16-bit values at
// Positions, as a postings entry lists them.
void CalcDocWeightFromPostings(const TWeightStats& Stats, int32_t DocLength,
                               const std::vector<TQueryTerm*>& Term, const std::vector<double>& Idf,
                               const uint8_t* Positions, int32_t Count, TWeightScratch& Scratch,
                               TFINDDOCS& Result, int32_t ItemIndex);
// The same for a single hit, with its own idf values and scratch.
void CalcDocWeight(const TWeightStats& Stats, int32_t DocLength,
                   const std::vector<TQueryTerm*>& Terms, TFINDDOCS& Result, int32_t ItemIndex);

// Weights every item of the connection's Result (ascending ids) from the
// body terms of its term list that have documents and are not only negated.
void CalcWeights(TIndxSearchSide& Indx, TIndx_Search& Connection);

// Every live document of the table that passes the connection's date range,
// hashed, kept in the connection for the rest of the search; null when none.
TFINDDOCS* AllDocsForNot(TIndxSearchSide& Indx, TIndx_Search& Connection);

// The documents of Node; null when none. Owned holds the result when it was
// created here (otherwise it is a term's set or the NOT base set).
TFINDDOCS* QParser_Execute(TIndxSearchSide& Indx, TIndx_Search& Connection, const TQueryNode* Node,
                           std::unique_ptr<TFINDDOCS>& Owned);

// A query that is an AND of plain terms, each with documents: fills the
// connection's Result with the documents of every term, weighted, in one
// pass.
void New_Search_SEARCH_AND_DOCS_Fast(TIndxSearchSide& Indx, TIndx_Search& Connection);
