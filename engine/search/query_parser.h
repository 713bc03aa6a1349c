// The query side's text stage: search criteria become one query text, the
// text is parsed into a tree of AND and OR nodes over plain or negated
// operands, and the distinct terms are collected in the connection's term
// list (engine/search/query_term.h). The word lookup and the evaluation work on the
// tree and the list.
//
// Query text. Each criterion in use adds one group: raw text as "(" text ") ";
// a text field as "(" its words as field operands ") " (FieldTextToQuery);
// any other field as ("<kind>\x01<value>") with the value's double quotes
// turned into 0x02. The byte 0x01 marks a field operand, so the builder turns
// every 0x01 of the user's own text into a blank: the only field operands a
// query text holds are the ones the builder wrote, with a kind of 0 to 19.
//
// Grammar, on single bytes: the blank, "&", "+" and the weak separators
// ! # $ % ' * , . / : ; < = > ? @ [ \ ] ^ _ { } mean AND, "|" OR, "-" AND NOT
// (for the operand after it); within one run of separators the last strong
// operator (& + | -) wins and weak ones only mean AND. AND binds tighter than
// OR; "(" and ")" group; a double-quoted text is one operand. Quotes and
// parentheses must stand at word boundaries, else the text does not parse.
//
// Operands. A plain operand is split into words by the indexer's own
// classifier (platform::WordCharLenAt), so a word between typographic quotes
// or joined to another by a no-break space meets the indexed words; an
// operand of several words is an AND group of them. A quoted operand without
// a field mark is one word (its edges trimmed to word characters); a field
// operand of a text field is split like a plain one, one of any other field
// is its whole value; a folder value (the document's folder, or a folder of
// its chain) is first made the folder's key text (engine/common/folder_key.h), as
// the store keys it. At most kMaxQueryTerms distinct terms are kept: an
// operand that would need more is left out of the query (and logged), the
// operators around it still shape the tree.
//
// Positions are 0-based byte offsets; Last is the end (exclusive). One parser
// object serves one search on one thread; TISPELL is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search/query_term.h"
#include "engine/search/search_criteria.h"
#include "platform/log.h"

class TISPELL;
class TIndxConfBase;

// Node operators, and the operator classes of the query characters.
inline constexpr int32_t qoNone = 0;
inline constexpr int32_t qoAnd = 1;
inline constexpr int32_t qoOr = 2;
inline constexpr int32_t qoNot = 3;  // a character class only, never a node's

struct TQueryNode;

// One operand of a node: a term of the connection's list (not owned) or a
// subnode (owned); exactly one is set.
struct TQueryChild {
  TQueryTerm* Term = nullptr;
  uint8_t Negated = 0;
  std::unique_ptr<TQueryNode> Subnode;
};

struct TQueryNode {
  int32_t Operator = qoNone;
  std::vector<TQueryChild> Children;
};

// The query text of a search and its result category.
struct TQueryText {
  std::string Text;
  int32_t Category = 0;
  // True when every criterion in use is empty and none was left out for an
  // unknown kind: the search lists every document. A search of only
  // unknown kinds has Empty false and no text, so it finds nothing.
  bool Empty = true;
};

// Operator class of a query character: 1 AND, 2 OR, 3 NOT, 0 word.
int QueryOperator(unsigned char C);
inline bool IsQuerySeparator(unsigned char C) {
  return QueryOperator(C) != 0;
}
// "&", "+", "|" and "-".
bool IsStrongQueryOperator(unsigned char C);

// The result category a criterion of field Kind implies (0 for none).
int32_t CategoryOfFieldKind(int32_t Kind);

// A text-field value as field operands: every word between the splitting
// characters (blank, ! # to / : to @ [ to _ { | }) becomes a quoted field
// operand of Field; the splitting runs are copied. Field 0: Value unchanged.
std::string FieldTextToQuery(std::string_view Value, int32_t Field);

// Criteria[0 .. Count) as one query text and the result category. Criteria
// of a kind outside -1..19 are left out (and logged) before the empty test.
// A category criterion (kind 2) whose text is not a category number 0 to 9
// leaves the category as it is (and is logged).
TQueryText BuildQueryText(const TSearchCriterias& Criteria, int Count, TIndxConfBase* Conf);

// True when every node is an AND node (or has no operator) and no operand is
// negated: the search can take the one-pass intersection.
bool IsAllAnd(const TQueryNode* Node);

void AddTermChild(TQueryNode& Node, TQueryTerm* Term, bool Negated);
void AddNodeChild(TQueryNode& Node, std::unique_ptr<TQueryNode> Subnode, bool Negated);
// Frees a node with everything below it.
void FreeQueryNode(std::unique_ptr<TQueryNode>& Node);

// The tree as one line of text, for logs and tests: a node as "AND(", "OR("
// or, without an operator, "NONE(", its operands separated by "," and ")";
// a term by its text, a negated operand with "-" before it; "nil" for no
// tree. "a -(b|c)" parses to "AND(a,-OR(b,c))".
std::string Describe(const TQueryNode* Node);

class TQueryParser {
 public:
  // Groups nested deeper than this do not parse (the parser recurses per
  // group).
  static constexpr int kMaxDepth = 100;

  // Terms is the connection's term list; new terms are appended to it.
  TQueryParser(const TISPELL& Ispell, TQueryTerms& Terms, TIndxConfBase* Conf = nullptr);

  // Parses the whole text; null when it is not a valid query.
  std::unique_ptr<TQueryNode> Parse(std::string_view Text);

  // Parses Text[Pos .. Last) into a tree. Nested: inside a group, which must
  // end on a ")" (Pos is left on it). Null when the text is not a valid
  // query; terms added before the failure stay in the list.
  std::unique_ptr<TQueryNode> QParser(std::string_view Text, bool Nested, size_t Last, size_t& Pos);

  // The term for one word (or whole value) of Field, shared with an earlier
  // term of the same id (whose NegatedOnly is cleared by a plain
  // occurrence). Null when the list is full.
  TQueryTerm* AddQueryTerm(std::string_view Word, int32_t Field, bool Negated);

  // Adds the terms of one operand text to Node (see the header comment).
  // False when the operand added nothing (no word in it, or no room).
  bool AddOperand(TQueryNode& Node, std::string_view OperandText, bool Negated);

  // Skips a run of separators from Pos; returns its operator class (with
  // NotOnly only a "-" counts), 0 when none counted.
  static int ScanOperators(std::string_view Text, size_t& Pos, bool NotOnly, size_t Last);
  // True when P lies outside Text, or Text[P] is a separator or C.
  static bool IsQueryBoundary(std::string_view Text, std::ptrdiff_t P, char C);

  // Operands left out of the query so far for want of room in the list.
  size_t DroppedOperands() const { return dropped_; }

 private:
  // An operand waiting for the operator after it: a word, a group, or a
  // group whose every operand was left out (neither).
  struct Operand {
    bool Present = false;
    std::string_view Word;
    std::unique_ptr<TQueryNode> Subnode;
  };
  // The node being filled at one level and the saved OR node above it.
  struct Level {
    std::unique_ptr<TQueryNode> Current;  // null while the OR node is current
    std::unique_ptr<TQueryNode> OrNode;
    bool NextNegated = false;
    TQueryNode& Node() { return Current ? *Current : *OrNode; }
  };

  void ApplyOperator(Level& L, Operand& X, bool Negated, int32_t O);
  void AddOperandTo(TQueryNode& Node, Operand& X, bool Negated);
  // Adds the classifier's words of Text in Field to Node: one term child or
  // an AND group.
  bool AddWords(TQueryNode& Node, std::string_view Text, int32_t Field, bool Negated);

  const TISPELL& ispell_;
  TQueryTerms& terms_;
  // The configuration's log (the parser's lines are details of a search).
  TLogTo Log;
  int depth_ = 0;
  size_t dropped_ = 0;
  std::string normal_form_;  // reused per word
  std::string folder_key_;   // key text of a folder operand
};
