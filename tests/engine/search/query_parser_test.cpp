/*
 * Follows a search from the criteria a client gives to the parsed tree and checks each stage.
 * BuildQueryText and FieldTextToQuery turn criteria into one query text, in which field operands
 * are quoted and start with the field number and \x01. TQueryParser reads that text, returns the
 * tree and fills a caller-owned list of distinct terms, each with its word id and field. The
 * fixture keeps list and tree together because tree children point at terms in that list. Expected
 * trees are compared as the text Describe makes of them.
 */
#include "engine/search/query_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/common/folder_key.h"
#include "engine/common/indx_fields.h"
#include "engine/words/ispell.h"

namespace {

class QueryParserTest : public ::testing::Test {
 protected:
  std::string Parse(std::string_view text) {
    // The parser works on the list it is handed, and the tests count terms after a single query,
    // so the terms of the previous call must go first.
    terms.clear();
    TQueryParser parser(ispell, terms);
    tree = parser.Parse(text);
    // A failed parse leaves a null tree, which Describe writes as "nil"; the syntax tests rely on
    // that word.
    return Describe(tree.get());
  }
  // Asks the same TISPELL the parser uses, so tests compare ids without fixed numbers. Despite the
  // name it serves text fields too, through the field argument.
  int32_t BodyId(std::string_view word, int field = 0) {
    int kind, count;
    bool stop;
    std::string normal;
    return ispell.GetWordId(word, field, kind, count, stop, normal);
  }
  // Gives null when no term has this text, and callers dereference the result directly, so ask
  // only for words the query surely holds. Text is shortened for long words, so a long word is not
  // found by its full spelling.
  const TQueryTerm* TermNamed(std::string_view text) const {
    for (const auto& t : terms)
      if (t->Text == text) return t.get();
    return nullptr;
  }

  TISPELL ispell;
  TQueryTerms terms;
  std::unique_ptr<TQueryNode> tree;
};

}  // namespace

TEST(QueryOperators, CharacterClasses) {
  for (char c : std::string(" &+!#$%'*,./:;<=>?@[\\]^_{}")) EXPECT_EQ(QueryOperator(c), 1) << c;
  EXPECT_EQ(QueryOperator('|'), 2);
  EXPECT_EQ(QueryOperator('-'), 3);
  // Quotes and parentheses belong to no operator class although they shape the query. Tab and
  // control characters are not separators at this level either; they stay inside an operand.
  for (char c : std::string("\"()~`aZ09\t\x01")) EXPECT_EQ(QueryOperator(c), 0) << c;
  // Bytes from 128 up must not count as operators, or a UTF-8 letter would be cut in the middle.
  for (int c = 128; c < 256; ++c) EXPECT_EQ(QueryOperator(static_cast<unsigned char>(c)), 0);
}

// In the expected trees NONE marks a node that met no operator, and a leading minus marks a
// negated child. AND binds tighter than OR, so "a b | c d" becomes two AND nodes below one OR. A
// minus counts as AND even with one operand, and a pair of parentheses adds a node of its own.
TEST_F(QueryParserTest, OperatorsAndPrecedence) {
  struct Case {
    const char* query;
    const char* tree;
  } cases[] = {
      {"a b", "AND(a,b)"},
      {"a&b", "AND(a,b)"},
      {"a+b", "AND(a,b)"},
      {"a,b", "AND(a,b)"},
      {"a | b", "OR(a,b)"},
      {"a|b", "OR(a,b)"},
      {"a -b", "AND(a,-b)"},
      {"a-b", "AND(a,-b)"},
      {"a - b", "AND(a,-b)"},
      {"-a", "AND(-a)"},
      {"a", "NONE(a)"},
      {"  a  ", "NONE(a)"},
      {"a b | c d", "OR(AND(a,b),AND(c,d))"},
      {"a | b c", "OR(a,AND(b,c))"},
      {"a | b c | d", "OR(a,AND(b,c),d)"},
      {"(a | b) c", "AND(OR(a,b),c)"},
      {"-(a b) c", "AND(-AND(a,b),c)"},
      {"a | -b", "AND(a,-b)"},  // the last strong operator wins
      {"a |, b", "OR(a,b)"},    // a weak one never overrides a strong one
      {"a ,| b", "OR(a,b)"},
      {"a -b | c", "OR(AND(a,-b),c)"},
      {"x:y", "AND(x,y)"},  // a colon only separates
      {"\"a b\" c", "AND(a b,c)"},
      {"(\"a\")", "NONE(NONE(a))"},
      {"()", "NONE(NONE())"},
      {"((((a))))", "NONE(NONE(NONE(NONE(NONE(a)))))"},
      {"a b -", "AND(a,b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.query), c.tree) << c.query;
}

TEST_F(QueryParserTest, SyntaxFailures) {
  // One error fails the whole query: no operand at all, an unbalanced parenthesis, an open quote,
  // or a quote or group that touches a word with no operator between. A trailing operator is no
  // error, as "a b -" shows above.
  for (const char* query : {"", "-", " - | ", "a)", "(a", "x\"y\"", "\"x\"y", "\"open", "a(b)",
                            "(a)b", "(a) (b", "((a)"}) {
    EXPECT_EQ(Parse(query), "nil") << query;
  }
}

TEST_F(QueryParserTest, DeepNestingFailsWithoutExhaustingTheStack) {
  std::string ok =
      std::string(TQueryParser::kMaxDepth, '(') + "a" + std::string(TQueryParser::kMaxDepth, ')');
  EXPECT_NE(Parse(ok), "nil");
  std::string deep = "(" + ok + ")";
  EXPECT_EQ(Parse(deep), "nil");
  // The missing closing parentheses would fail this text anyway; the point is that the call
  // returns instead of descending 200000 levels.
  EXPECT_EQ(Parse(std::string(200000, '(')), "nil");
}

TEST_F(QueryParserTest, TermsAreDistinctAndNegatedOnlyFollowsEveryOccurrence) {
  EXPECT_EQ(Parse("a b a"), "AND(a,b,a)");
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0]->WordId, BodyId("a"));
  EXPECT_EQ(terms[0]->Field, 0);
  // The tree keeps three children, but both occurrences of "a" point to one term object.
  EXPECT_EQ(tree->Children[0].Term, tree->Children[2].Term);

  Parse("-a c");
  EXPECT_EQ(TermNamed("a")->NegatedOnly, 1);
  EXPECT_EQ(TermNamed("c")->NegatedOnly, 0);
  Parse("a -a");
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]->NegatedOnly, 0);
  // The order must not matter: the flag set by the first, negated "a" has to be cleared by the
  // plain one after it.
  Parse("-a a");
  EXPECT_EQ(terms[0]->NegatedOnly, 0);
}

// Splitting has two stages: operators cut the text into operands, then the classifier cuts each
// operand into words. Several words from one operand form an AND node of their own, so a minus
// before "cat~dog" negates the pair and not just "cat".
TEST_F(QueryParserTest, OperandsAreSplitByTheIndexersClassifier) {
  struct Case {
    const char* query;
    const char* tree;
  } cases[] = {
      {"«cat»", "NONE(cat)"},
      {"“cat” dog", "AND(cat,dog)"},
      {"cat\u00A0dog", "NONE(AND(cat,dog))"},  // a no-break space joins no words
      {"cat\tdog", "NONE(AND(cat,dog))"},
      {"-cat~dog x", "AND(-AND(cat,dog),x)"},
      {"cat — dog", "AND(cat,dog)"},  // an operand of punctuation only adds nothing
      {"\"«cat»\"", "NONE(cat)"},     // a quoted word is trimmed to word characters
      {"\" \"", "NONE()"},
      {"Ёжик", "NONE(ёжик)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.query), c.tree) << c.query;
  Parse("«cat»");
  EXPECT_EQ(terms[0]->WordId, BodyId("cat"));
}

TEST_F(QueryParserTest, TermTextIsCutAtACharacterBoundary) {
  const std::string word = "a" + std::string(20, 'x') + "ёёёёёёё";  // 21 + 14 bytes
  Parse(word);
  ASSERT_EQ(terms.size(), 1u);
  // Five of the seven two-byte letters fit after the 21 single bytes, giving 31; a sixth would
  // make 33.
  EXPECT_EQ(terms[0]->Text, "a" + std::string(20, 'x') + "ёёёёё");  // 31 bytes
  // The id comes from the uncut word, so shortening the text does not change what is searched.
  EXPECT_EQ(terms[0]->WordId, BodyId(word));
}

TEST_F(QueryParserTest, IsAllAndDecidesTheFastPath) {
  struct Case {
    const char* query;
    bool all_and;
  } cases[] = {
      {"a b", true},    {"a", true},          {"(a b) c", true}, {"a -b", false},
      {"a | b", false}, {"(a | b) c", false}, {"-a", false},     {"cat\u00A0dog", true},
  };
  for (const Case& c : cases) {
    Parse(c.query);
    ASSERT_TRUE(tree) << c.query;
    // The whole tree counts, not just its top: "(a | b) c" has AND at the top but an OR below, so
    // it fails. A single plain word passes.
    EXPECT_EQ(IsAllAnd(tree.get()), c.all_and) << c.query;
  }
}

TEST_F(QueryParserTest, DistinctTermsAreCappedAtTheHitListSize) {
  std::string query;
  for (int i = 0; i < 100; ++i) query += "t" + std::to_string(i) + "x ";
  // "a" is the 101st term; the group after it and "b" find no room, the OR
  // still shapes the tree and "t5x" is an old term.
  query += "a (y z) | b t5x";
  terms.clear();
  // Built here and not through Parse because the dropped count is read from the parser afterwards.
  TQueryParser parser(ispell, terms);
  tree = parser.Parse(query);
  ASSERT_TRUE(tree);
  EXPECT_EQ(terms.size(), kMaxQueryTerms);
  // The 100 numbered words and "a" fill the list with 101 terms. The dropped three are y, z and b;
  // the emptied group leaves no child, hence 101 children in the first branch.
  EXPECT_EQ(parser.DroppedOperands(), 3u);
  ASSERT_EQ(tree->Operator, qoOr);
  ASSERT_EQ(tree->Children.size(), 2u);
  ASSERT_TRUE(tree->Children[0].Subnode);
  EXPECT_EQ(tree->Children[0].Subnode->Children.size(), 101u);
  ASSERT_TRUE(tree->Children[1].Subnode);
  // A word already in the list needs no new place, so "t5x" is accepted after the cap is reached.
  EXPECT_EQ(Describe(tree->Children[1].Subnode.get()), "AND(t5x)");
}

TEST(QueryText, CriteriaBecomeGroups) {
  TSearchCriterias c;
  c[0] = {"a b", kRawQueryKind};
  c[1] = {"ann -smith", fldSender};
  c[2] = {"c:\\my \"docs\"", fldFileDir};
  c[3] = {"", fldBody};
  c[4] = {"x|y", fldBody};
  const TQueryText q = BuildQueryText(c, 5, nullptr);
  EXPECT_FALSE(q.Empty);
  // Each non-empty criterion becomes a parenthesised group. Sender words are marked one by one
  // with the minus left outside the quotes, while a folder is one operand whose inner quotes
  // become \x02. The literals are broken after some escapes because a C++ hex escape swallows
  // following hex digits: \x01ann would start with \x01a.
  EXPECT_EQ(q.Text,
            "(a b) "
            "(\"5\x01"
            "ann\" -\"5\x01smith\") "
            "(\"1\x01"
            "c:\\my \x02"
            "docs\x02\") "
            "(x|y) ");
  EXPECT_EQ(q.Category, 2);  // the sender field is a mail field
}

TEST(QueryText, FieldTextToQuerySplitsAtSeparatorsAndParentheses) {
  EXPECT_EQ(FieldTextToQuery("a (b)", 0), "a (b)");
  EXPECT_EQ(FieldTextToQuery("(ann) o\"k", 4),
            "(\"4\x01"
            "ann\") \"4\x01o\x02k\"");
  EXPECT_EQ(FieldTextToQuery("-x", 9), "-\"9\x01x\"");
  EXPECT_EQ(FieldTextToQuery("", 9), "");
}

TEST(QueryText, ResultCategory) {
  struct Case {
    std::vector<TSearchCriteria> criteria;
    int32_t category;
    bool empty;
  } cases[] = {
      {{}, 0, true},
      {{{"", fldSubject}}, 2, true},  // an empty criterion still sets the category
      {{{"x", fldAudioArtist}, {"y", fldSubject}}, 3, false},
      {{{"x", fldSubject}, {"3", fldFileExt}}, 3, false},  // the category field wins, even last
      {{{"x", fldFilter}}, 1, false},
      {{{"x", fldCnComp}}, 8, false},
      {{{"x", fldBody}, {"x", fldFileDir}}, 0, false},
      {{{"abc", fldFileExt}, {"x", fldSubject}}, 2, false},  // not a number: left as it is
      {{{"42", fldFileExt}}, 0, false},                      // no such category
      // Unknown kinds are left out before the empty test: such a query is
      // not empty (it would list every document) but holds no text.
      {{{"x", 20}, {"y", -2}}, 0, false},
      {{{"x", 20}, {"", fldSubject}}, 2, false},
  };
  for (const Case& k : cases) {
    TSearchCriterias c;
    for (size_t i = 0; i < k.criteria.size(); ++i) c[i] = k.criteria[i];
    const TQueryText q = BuildQueryText(c, static_cast<int>(k.criteria.size()), nullptr);
    EXPECT_EQ(q.Category, k.category) << k.criteria.size();
    EXPECT_EQ(q.Empty, k.empty) << k.criteria.size();
    // The test for k.empty must come first, since the row without criteria has no element 0 to
    // read.
    if (!k.empty && k.criteria[0].Kind == 20) {
      EXPECT_EQ(q.Text, "");
    }
  }
  TSearchCriterias c;
  c[0] = {"x", fldBody};
  EXPECT_TRUE(BuildQueryText(c, -1, nullptr).Empty);
  EXPECT_FALSE(BuildQueryText(c, 99, nullptr).Empty);
}

TEST_F(QueryParserTest, FieldOperandsGetTheirFieldsIds) {
  TSearchCriterias c;
  c[0] = {"c:\\my docs", fldFileDir};
  c[1] = {"Ann «Smith»", fldSender};
  c[2] = {"Jazz\u00A0Rock", fldAudioGenre};
  c[3] = {"Cats", fldBody};
  Parse(BuildQueryText(c, 4, nullptr).Text);
  ASSERT_TRUE(tree);
  // One folder, two sender words, two genre words and one body word make six.
  ASSERT_EQ(terms.size(), 6u);
  EXPECT_EQ(terms[0]->Field, fldFileDir);
  // One whole value, blanks included, keyed as a folder.
  EXPECT_EQ(terms[0]->Text, "c:\\my docs/");
  EXPECT_EQ(terms[0]->WordId, FieldTermId(fldFileDir, "c:\\my docs/"));
  EXPECT_EQ(terms[1]->WordId, BodyId("Ann", fldSender));
  EXPECT_EQ(terms[2]->WordId, BodyId("Smith", fldSender));
  EXPECT_EQ(terms[3]->WordId, BodyId("Jazz", fldAudioGenre));
  // The no-break space is no operator, so the builder marks the value once and the parser must
  // give the field to both words it finds inside.
  EXPECT_EQ(terms[4]->WordId, BodyId("Rock", fldAudioGenre));
  EXPECT_EQ(terms[4]->Field, fldAudioGenre);
  EXPECT_EQ(terms[5]->WordId, BodyId("Cats"));
  EXPECT_TRUE(IsAllAnd(tree.get()));
}

TEST_F(QueryParserTest, FolderCriteriaAreKeyedAsTheStoreKeysFolders) {
  // The folder of the chain (kind 3) and the document's own folder (kind 1):
  // every spelling of one folder gives the id the store gives that folder.
  struct Case {
    std::string text;
    std::string key;
  } cases[] = {
      {"/home/u/docs", "/home/u/docs/"},
      {"/home/u/docs/", "/home/u/docs/"},
      {"//home/u/docs", "/home/u/docs/"},
      {"/", "/"},
      {"/home/u/My \"Docs\"", "/home/u/My \"Docs\"/"},
  };
  for (const Case& k : cases) {
    for (int32_t kind : {fldGFileDir, fldFileDir}) {
      TSearchCriterias c;
      c[0] = {k.text, kind};
      Parse(BuildQueryText(c, 1, nullptr).Text);
      ASSERT_EQ(terms.size(), 1u) << k.text;
      EXPECT_EQ(terms[0]->Field, kind) << k.text;
      // The row with quotes also checks the round trip: the builder writes \x02 for each quote,
      // and the term must hold the quotes again.
      EXPECT_EQ(terms[0]->Text, k.key) << k.text;
      // The two folder kinds take their ids from different functions, so a key that fits one kind
      // proves nothing for the other.
      const int32_t stored = kind == fldGFileDir ? FolderId(k.key) : FieldTermId(fldFileDir, k.key);
      EXPECT_EQ(terms[0]->WordId, stored) << k.text << " kind " << kind;
    }
  }
  // Another field of whole values keeps its value as typed.
  TSearchCriterias c;
  c[0] = {"5", fldSize};
  Parse(BuildQueryText(c, 1, nullptr).Text);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]->WordId, FieldTermId(fldSize, "5"));
}

TEST_F(QueryParserTest, FieldMarksOnlyComeFromTheQueryTextBuilder) {
  // Raw text that imitates field operands stays body text.
  TSearchCriterias c;
  c[0] = {"\"13\x01u1\" \"25\x01x\"", kRawQueryKind};
  c[1] = {
      "\"2\x01"
      "3\"",
      fldBody};
  Parse(BuildQueryText(c, 2, nullptr).Text);
  ASSERT_TRUE(tree);
  for (const auto& t : terms) EXPECT_EQ(t->Field, 0) << t->Text;
  // Checks the id as well as the field, because a search looks terms up by their id.
  for (const auto& t : terms) EXPECT_NE(t->WordId, FieldTermId(13, "u1"));

  // A mark with a number outside 0..19 in a text given straight to the
  // parser is taken as a word.
  for (const char* text : {"\"25\x01x\"", "\"-1\x01x\"", "\"\x01x\"", "\"007\x01x\""}) {
    EXPECT_NE(Parse(text), "nil") << text;
    ASSERT_EQ(terms.size(), 1u) << text;
    EXPECT_EQ(terms[0]->Field, 0) << text;
  }
  Parse(
      "\"19\x01"
      "a\x02"
      "b\"");
  ASSERT_EQ(terms.size(), 2u);  // field 19 is a text field: two words
  EXPECT_EQ(terms[0]->Field, 19);
}
