/*
 * Turns search criteria into one query string and parses that string into a tree of AND and OR
 * nodes. BuildQueryText wraps each criterion in parentheses and writes field values as quoted
 * operands that carry a field number; QParser later reads the string in one recursive scan. Each
 * operand goes to ApplyOperator with the operator that follows it, and AddOperand undoes the field
 * encoding. The leaves point into a term list shared by the whole query, where AddQueryTerm keeps
 * one entry per word id up to a fixed limit. That list owns the terms and must outlive the tree.
 */
#include "engine/search/query_parser.h"

#include <charconv>
#include <string>
#include <utility>

#include "engine/common/folder_key.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/common/indx_types.h"
#include "engine/words/ispell.h"
#include "platform/utf8.h"

namespace {

// Inside a quoted operand kFieldMark separates the field number from the value, and kQuoteMark
// stands for a double quote of the value, which would otherwise end the operand.
constexpr char kFieldMark = '\x01';
constexpr char kQuoteMark = '\x02';
// The parser's lines are details of a search.
constexpr int kParserLogLevel = 7;

// Operator classes of the 128 ASCII bytes; every byte from 128 up is a word
// byte.
struct OperatorTable {
  // Class 0 means that the byte is no operator. The double quote and both parentheses stay 0, as
  // QParser deals with them itself.
  unsigned char cls[256] = {};
  constexpr OperatorTable() {
    const char* and_chars = " &+!#$%'*,./:;<=>?@[\\]^_{}";
    for (const char* p = and_chars; *p; ++p) cls[static_cast<unsigned char>(*p)] = qoAnd;
    cls[static_cast<unsigned char>('|')] = qoOr;
    cls[static_cast<unsigned char>('-')] = qoNot;
  }
};
constexpr OperatorTable kOperators;

// The characters FieldTextToQuery splits a text-field value at: the
// separators and both parentheses.
bool IsFieldSplitChar(unsigned char c) {
  // The double quote, 0x22, is left out on purpose of the ranges: it stays in the word, where
  // AppendFieldOperand replaces it.
  return c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
         (c >= 0x5B && c <= 0x5F) || (c >= 0x7B && c <= 0x7D);
}

void AppendFieldOperand(std::string& out, int32_t field, std::string_view value) {
  out += '"';
  out += std::to_string(field);
  out += kFieldMark;
  for (char c : value) out += c == '"' ? kQuoteMark : c;
  out += '"';
}

// The user's own text with every field mark turned into a blank.
std::string WithoutFieldMarks(std::string_view text) {
  // Without this, a quoted text typed with a mark in it would be read by AddOperand as an operand
  // of some field.
  std::string out(text);
  for (char& c : out)
    if (c == kFieldMark) c = ' ';
  return out;
}

// A field number as the query text builder writes it: decimal, 0 to 19.
bool ParseFieldNumber(std::string_view text, int32_t& field) {
  // from_chars accepts a minus sign and stops at the first other character, hence the checks on
  // the range and on the end: "7x" and "-1" are refused. field may have been written even when the
  // result is false.
  if (text.empty() || text.size() > 2) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), field);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && field >= 0 &&
         field < kIndxFieldCount;
}

}  // namespace

int QueryOperator(unsigned char C) {
  return kOperators.cls[C];
}

// In a run of separators these signs replace an operator noted earlier, while blanks and other
// punctuation count only if nothing has been noted yet.
bool IsStrongQueryOperator(unsigned char C) {
  return C == '&' || C == '+' || C == '|' || C == '-';
}

int32_t CategoryOfFieldKind(int32_t Kind) {
  switch (Kind) {
    case fldSubject:
    case fldSender:
    case fldSenderTo:
    case fldMFolder:
      return icMail;
    case fldAudioArtist:
    case fldAudioAlbum:
    case fldAudioGenre:
    case fldAudioTitle:
      return icMusic;
    case fldFilter:
      return icDocuments;
    case fldCnTitle:
    case fldCnComp:
    case fldCnEmail:
      return icContacts;
    default:
      return 0;
  }
}

// Separators and parentheses are copied as they are, so operators typed in a field keep working,
// and each run between them becomes an operand of its own. For field 3, new|old gives two quoted
// operands for field 3 joined by the same |.
std::string FieldTextToQuery(std::string_view Value, int32_t Field) {
  if (Field == 0) return std::string(Value);
  std::string out;
  out.reserve(Value.size() + 8);
  size_t i = 0;
  while (i < Value.size()) {
    const size_t start = i;
    if (IsFieldSplitChar(static_cast<unsigned char>(Value[i]))) {
      while (i < Value.size() && IsFieldSplitChar(static_cast<unsigned char>(Value[i]))) ++i;
      out.append(Value.substr(start, i - start));
    } else {
      while (i < Value.size() && !IsFieldSplitChar(static_cast<unsigned char>(Value[i]))) ++i;
      AppendFieldOperand(out, Field, Value.substr(start, i - start));
    }
  }
  return out;
}

TQueryText BuildQueryText(const TSearchCriterias& Criteria, int Count, TIndxConfBase* Conf) {
  TQueryText q;
  if (Count < 0) Count = 0;
  if (Count > kSearchCriteriaCount) Count = kSearchCriteriaCount;
  bool left_out = false;
  for (int i = 0; i < Count; ++i) {
    const TSearchCriteria& c = Criteria[static_cast<size_t>(i)];
    // The lower bound admits kRawQueryKind, the kind whose text is taken over as a query in its
    // own right.
    if (c.Kind < kRawQueryKind || c.Kind >= kIndxFieldCount) {
      ConfLog(Conf,
              "[SEARCH_START] Criterion of unknown kind " + std::to_string(c.Kind) + " left out",
              7);
      left_out = true;
      continue;
    }
    // A valid number here replaces a category derived from an earlier criterion. A non-empty text
    // also goes on to become an operand further down.
    if (c.Kind == fldFileExt) {
      int32_t category = 0;
      const auto r = std::from_chars(c.Text.data(), c.Text.data() + c.Text.size(), category);
      if (r.ec == std::errc() && r.ptr == c.Text.data() + c.Text.size() && category >= 0 &&
          category <= kIndxCategoryCount) {
        q.Category = category;
      } else if (!c.Text.empty()) {
        ConfLog(Conf, "[SEARCH_START] Category criterion is no category number", 7);
      }
    } else if (c.Kind >= 0 && q.Category == icNone) {
      q.Category = CategoryOfFieldKind(c.Kind);
    }
    // A criterion without text can still have set the category above, but adds nothing to the
    // query.
    if (c.Text.empty()) continue;
    q.Empty = false;
    if (c.Kind == kRawQueryKind) {
      // The parentheses keep operators within their criterion, and the blank after them joins the
      // criteria by AND. Without them a|b followed by c would be read as a OR (b AND c).
      q.Text += '(';
      q.Text += WithoutFieldMarks(c.Text);
      q.Text += ") ";
    } else if (FieldIsText(c.Kind) == 1) {
      q.Text += '(';
      q.Text += FieldTextToQuery(WithoutFieldMarks(c.Text), c.Kind);
      q.Text += ") ";
    } else {
      q.Text += '(';
      AppendFieldOperand(q.Text, c.Kind, c.Text);
      q.Text += ") ";
    }
  }
  // A search whose criteria were all left out or empty asked for something
  // no document has: its query is not empty but holds no term, so it finds
  // nothing instead of listing every document.
  if (q.Empty && left_out) q.Empty = false;
  return q;
}

// A null tree and a group without operands pass as well, so true does not mean that there are
// terms to search for.
bool IsAllAnd(const TQueryNode* Node) {
  if (!Node) return true;
  if (Node->Operator != qoNone && Node->Operator != qoAnd) return false;
  for (const TQueryChild& child : Node->Children) {
    if (child.Negated) return false;
    if (child.Subnode && !IsAllAnd(child.Subnode.get())) return false;
  }
  return true;
}

// Term is borrowed from the term list; the node does not free it.
void AddTermChild(TQueryNode& Node, TQueryTerm* Term, bool Negated) {
  TQueryChild child;
  child.Term = Term;
  child.Negated = Negated ? 1 : 0;
  Node.Children.push_back(std::move(child));
}

void AddNodeChild(TQueryNode& Node, std::unique_ptr<TQueryNode> Subnode, bool Negated) {
  TQueryChild child;
  child.Subnode = std::move(Subnode);
  child.Negated = Negated ? 1 : 0;
  Node.Children.push_back(std::move(child));
}

void FreeQueryNode(std::unique_ptr<TQueryNode>& Node) {
  Node.reset();
}

namespace {

// The query a -b is shown as AND(a,-b), a single word a as NONE(a), since no operator was set for
// it.
void AppendDescription(const TQueryNode& Node, std::string& Out) {
  Out += Node.Operator == qoAnd ? "AND(" : Node.Operator == qoOr ? "OR(" : "NONE(";
  bool first = true;
  for (const TQueryChild& child : Node.Children) {
    if (!first) Out += ',';
    first = false;
    if (child.Negated) Out += '-';
    if (child.Term) {
      Out += child.Term->Text;
    } else if (child.Subnode) {
      AppendDescription(*child.Subnode, Out);
    } else {
      Out += "nil";
    }
  }
  Out += ')';
}

}  // namespace

std::string Describe(const TQueryNode* Node) {
  if (!Node) return "nil";
  std::string out;
  AppendDescription(*Node, out);
  return out;
}

// ---- TQueryParser -------------------------------------------------------------

TQueryParser::TQueryParser(const TISPELL& Ispell, TQueryTerms& Terms, TIndxConfBase* Conf)
    : ispell_(Ispell), terms_(Terms), Log(ConfLogOf(Conf)) {}

// Null stands both for a malformed text and for one that is empty or holds nothing but separators.
std::unique_ptr<TQueryNode> TQueryParser::Parse(std::string_view Text) {
  size_t pos = 0;
  return QParser(Text, false, Text.size(), pos);
}

// Leaves Pos on the first byte that is no separator, or at Last. The first operator of the run
// counts until a strong one replaces it; with NotOnly everything but the minus sign is skipped
// without effect.
int TQueryParser::ScanOperators(std::string_view Text, size_t& Pos, bool NotOnly, size_t Last) {
  int result = 0;
  while (Pos < Last && IsQuerySeparator(static_cast<unsigned char>(Text[Pos]))) {
    const unsigned char c = static_cast<unsigned char>(Text[Pos]);
    const int k = QueryOperator(c);
    if (!NotOnly || k == qoNot) {
      if (result == 0 || IsStrongQueryOperator(c)) result = k;
    }
    ++Pos;
  }
  return result;
}

bool TQueryParser::IsQueryBoundary(std::string_view Text, std::ptrdiff_t P, char C) {
  // P is signed because callers pass the place before the first byte, -1; both ends of the text
  // count as boundaries.
  if (P < 0 || P >= static_cast<std::ptrdiff_t>(Text.size())) return true;
  const char c = Text[static_cast<size_t>(P)];
  return c == C || IsQuerySeparator(static_cast<unsigned char>(c));
}

// Returns the existing term of the same word id or appends a new one; null means that the list is
// full and the caller must leave the operand out.
TQueryTerm* TQueryParser::AddQueryTerm(std::string_view Word, int32_t Field, bool Negated) {
  int32_t id;
  int kind = 0;
  std::string_view text;
  if (Field == 0 || FieldIsText(Field) == 1) {
    int count;
    bool stop;
    id = ispell_.GetWordId(Word, Field, kind, count, stop, normal_form_);
    text = normal_form_;
  } else if (Field == fldGFileDir || Field == fldFileDir) {
    // A folder is keyed as the walker keys it (folder_key.h), so "/a/b" and
    // "/a/b/" name the same folder.
    folder_key_ = FolderKeyText(Word);
    id = Field == fldGFileDir ? FolderId(folder_key_) : FieldTermId(Field, folder_key_);
    text = folder_key_;
  } else {
    id = FieldTermId(Field, Word);
    text = Word;
  }
  for (const auto& term : terms_) {
    if (term->WordId != id) continue;
    // NegatedOnly holds while every use so far was negated. In a -a the first use leaves it 0, in
    // -a a the second clears it, and CalcWeights then counts the term.
    if (term->NegatedOnly && !Negated) term->NegatedOnly = 0;
    return term.get();
  }
  // Checked after the search for an existing term, so repeated words still work in a full list.
  // The message is logged for the first dropped word, but dropped_ counts each one, which QParser
  // relies on.
  if (terms_.size() >= kMaxQueryTerms) {
    if (dropped_++ == 0)
      Log("[SEARCH_START] Query holds too many words, the rest is left out", kParserLogLevel);
    return nullptr;
  }
  auto term = std::make_unique<TQueryTerm>();
  // The id was taken from the uncut text, so long words that differ only past the cut remain
  // separate terms.
  term->Text = platform::CutAtCharBoundary(text, kQueryTermTextBytes);
  term->WordId = id;
  term->Field = Field;
  term->WordKind = kind;
  term->NegatedOnly = Negated ? 1 : 0;
  terms_.push_back(std::move(term));
  return terms_.back().get();
}

// One word becomes a direct child; several become an AND group. The sign goes on the group, not on
// its words, so a negated operand of two words excludes documents holding both, not those holding
// just one.
bool TQueryParser::AddWords(TQueryNode& Node, std::string_view Text, int32_t Field, bool Negated) {
  TQueryTerm* first = nullptr;
  std::unique_ptr<TQueryNode> group;
  size_t i = 0;
  while (i < Text.size()) {
    size_t len = platform::WordCharLenAt(Text, i);
    if (len == 0) {
      // Steps over the whole character, so that the next test does not begin in the middle of a
      // UTF-8 sequence.
      i += platform::CharLenAt(Text, i);
      continue;
    }
    const size_t start = i;
    while (i < Text.size() && (len = platform::WordCharLenAt(Text, i)) > 0) i += len;
    TQueryTerm* term = AddQueryTerm(Text.substr(start, i - start), Field, Negated);
    // A word that found no room is skipped and the others of the operand still count.
    if (!term) continue;
    if (!first) {
      first = term;
    } else {
      if (!group) {
        group = std::make_unique<TQueryNode>();
        group->Operator = qoAnd;
        AddTermChild(*group, first, false);
      }
      AddTermChild(*group, term, false);
    }
  }
  if (group)
    AddNodeChild(Node, std::move(group), Negated);
  else if (first)
    AddTermChild(Node, first, Negated);
  return first != nullptr;
}

bool TQueryParser::AddOperand(TQueryNode& Node, std::string_view OperandText, bool Negated) {
  if (OperandText.empty() || OperandText.front() != '"')
    return AddWords(Node, OperandText, 0, Negated);
  std::string_view inner =
      OperandText.size() >= 2 ? OperandText.substr(1, OperandText.size() - 2) : std::string_view();
  // The first mark is the one AppendFieldOperand wrote, so a further mark within the value stays
  // part of it.
  const size_t mark = inner.find(kFieldMark);
  if (mark != std::string_view::npos) {
    int32_t field;
    if (ParseFieldNumber(inner.substr(0, mark), field)) {
      std::string value(inner.substr(mark + 1));
      for (char& c : value)
        if (c == kQuoteMark) c = '"';
      // The value of a text field is split into words again; for other fields the whole value is
      // one term.
      if (FieldIsText(field) == 1) return AddWords(Node, value, field, Negated);
      TQueryTerm* term = AddQueryTerm(value, field, Negated);
      if (term) AddTermChild(Node, term, Negated);
      return term != nullptr;
    }
    Log("[SEARCH_START] Field operand without a valid field number taken as a word",
        kParserLogLevel);
  }
  // A quoted text is one word of the body text; characters that cannot be
  // part of an indexed word are trimmed from its edges.
  size_t begin = 0;
  while (begin < inner.size() && platform::WordCharLenAt(inner, begin) == 0)
    begin += platform::CharLenAt(inner, begin);
  size_t end = inner.size();
  while (end > begin) {
    size_t len;
    // Finds the length of the character that ends at end, so the trimming from the right also
    // moves by whole characters.
    platform::DecodeUtf8Before(inner, end, len);
    if (platform::WordCharLenAt(inner, end - len) == len) break;
    end -= len;
  }
  // Nothing but trimmed characters: the operand adds no child and takes no place in the term list.
  if (begin >= end) return false;
  TQueryTerm* term = AddQueryTerm(inner.substr(begin, end - begin), 0, Negated);
  if (term) AddTermChild(Node, term, Negated);
  return term != nullptr;
}

// An operand that holds neither a group nor a word, such as a group dropped for want of room, adds
// nothing.
void TQueryParser::AddOperandTo(TQueryNode& Node, Operand& X, bool Negated) {
  if (X.Subnode)
    AddNodeChild(Node, std::move(X.Subnode), Negated);
  else if (!X.Word.empty())
    AddOperand(Node, X.Word, Negated);
}

// O is the operator after X, while Negated is the sign X itself carries. NOT is an AND whose next
// operand is negated, which the caller picks up from NextNegated.
void TQueryParser::ApplyOperator(Level& L, Operand& X, bool Negated, int32_t O) {
  if (O == qoNot) {
    L.NextNegated = true;
    O = qoAnd;
  } else {
    L.NextNegated = false;
  }
  TQueryNode& n = L.Node();
  if (n.Operator == qoNone) {
    // The first operator decides the type of the node that has been opened without one.
    n.Operator = O;
    AddOperandTo(n, X, Negated);
  } else if (n.Operator == O) {
    AddOperandTo(n, X, Negated);
  } else if (n.Operator == qoAnd) {  // and O is OR
    // AND binds tighter than OR, so X completes the AND group, which then becomes one operand of
    // the OR node. In a b | c this makes OR(AND(a,b),c).
    AddOperandTo(n, X, Negated);
    if (!L.OrNode) {
      L.OrNode = std::make_unique<TQueryNode>();
      L.OrNode->Operator = qoOr;
    }
    AddNodeChild(*L.OrNode, std::move(L.Current), false);
  } else {  // an OR node and O is AND
    // X opens a new AND group beneath the OR: a | b c gives OR(a,AND(b,c)). Current is still set
    // here only for the first OR node, when OrNode is empty, so the move overwrites nothing.
    if (L.Current) L.OrNode = std::move(L.Current);
    L.Current = std::make_unique<TQueryNode>();
    L.Current->Operator = qoAnd;
    AddOperandTo(*L.Current, X, Negated);
  }
}

// For a group, Pos starts after the opening parenthesis and is left on the closing one. Null means
// malformed or without content and makes the enclosing levels fail too.
std::unique_ptr<TQueryNode> TQueryParser::QParser(std::string_view Text, bool Nested, size_t Last,
                                                  size_t& Pos) {
  if (Last > Text.size()) Last = Text.size();
  if (Pos >= Last) return nullptr;
  Level level;
  level.Current = std::make_unique<TQueryNode>();
  const int lead = ScanOperators(Text, Pos, true, Last);
  if (Pos >= Last) return nullptr;
  bool negated = false;
  if (lead == qoNot) {
    negated = true;
    // Fixed as AND before any operator is seen. Otherwise -a | b would put the negated a straight
    // into an OR node, where QParser_Execute does not count it.
    level.Current->Operator = qoAnd;
  }

  const size_t kNone = std::string_view::npos;
  size_t word_start = kNone;
  Operand x;
  int pending = 0;
  bool in_phrase = false;

  while (Pos < Last) {
    const char c = Text[Pos];
    if (c == '"') {
      if (!in_phrase) {
        if (!IsQueryBoundary(Text, static_cast<std::ptrdiff_t>(Pos) - 1, '(')) return nullptr;
        in_phrase = true;
      } else {
        if (!IsQueryBoundary(Text, static_cast<std::ptrdiff_t>(Pos) + 1, ')')) return nullptr;
        in_phrase = false;
      }
      // The opening quote belongs to the word, as AddOperand tells a quoted operand by it.
      if (word_start == kNone) word_start = Pos;
      ++Pos;
      continue;
    }
    if (!in_phrase && c == ')') {
      if (!Nested || !IsQueryBoundary(Text, static_cast<std::ptrdiff_t>(Pos) + 1, ')'))
        return nullptr;
      break;
    }
    if (!in_phrase && c == '(') {
      if (!IsQueryBoundary(Text, static_cast<std::ptrdiff_t>(Pos) - 1, '(')) return nullptr;
      // Limits the recursion, and with it the stack a query can use.
      if (depth_ >= kMaxDepth) {
        Log("[SEARCH_START] Query groups nested too deep", kParserLogLevel);
        return nullptr;
      }
      size_t inner = Pos + 1;
      const size_t dropped_before = dropped_;
      ++depth_;
      std::unique_ptr<TQueryNode> group = QParser(Text, true, Last, inner);
      --depth_;
      if (!group) return nullptr;
      // A group whose every operand was left out for want of room stands for
      // nothing (an empty group written as such stays one).
      if (group->Children.empty() && dropped_ > dropped_before) group.reset();
      x.Subnode = std::move(group);
      // Set even if the group was dropped, so that the operator after it is still applied.
      x.Present = true;
      Pos = inner + 1;
      if (Pos >= Last) break;
      continue;
    }
    if (!in_phrase && IsQuerySeparator(static_cast<unsigned char>(c))) {
      if (word_start != kNone) {
        x.Word = Text.substr(word_start, Pos - word_start);
        x.Present = true;
        word_start = kNone;
      }
      // A separator at the very end joins nothing and is ignored; stopping here also keeps the
      // look at Text[Pos + 1] within range.
      if (Pos + 1 == Last) break;
      const int k = QueryOperator(static_cast<unsigned char>(c));
      if (pending == 0 || IsStrongQueryOperator(static_cast<unsigned char>(c))) pending = k;
      const unsigned char next = static_cast<unsigned char>(Text[Pos + 1]);
      // Waits for the last separator of a run, so that the whole run counts as one operator: in a
      // | -b the minus comes last among the strong signs and gives AND(a,-b). An operator before a
      // closing parenthesis is not applied.
      if (pending != 0 && !IsQuerySeparator(next) && next != ')' && x.Present) {
        ApplyOperator(level, x, negated, pending);
        x = Operand();
        pending = 0;
        negated = level.NextNegated;
      }
      ++Pos;
      continue;
    }
    if (word_start == kNone) word_start = Pos;
    ++Pos;
  }

  // A group must have stopped on its closing parenthesis, not at the end of the text.
  if (Nested && (Pos >= Last || Text[Pos] != ')')) return nullptr;
  if (in_phrase) return nullptr;
  if (word_start != kNone) {
    x.Word = Text.substr(word_start, Pos - word_start);
    x.Present = true;
  }
  // The last operand has no operator after it and joins the node that is open, with the sign the
  // previous operator left.
  if (x.Present) AddOperandTo(level.Node(), x, negated);
  // An AND group still open at the end is the last operand of the OR node, as AND(c,d) is in a b |
  // c d.
  if (level.Current && level.Current->Operator == qoAnd && level.OrNode) {
    AddNodeChild(*level.OrNode, std::move(level.Current), false);
    return std::move(level.OrNode);
  }
  return level.Current ? std::move(level.Current) : std::move(level.OrNode);
}
