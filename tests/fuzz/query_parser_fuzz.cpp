// query_parser_fuzz: arbitrary bytes through the query side's text stage.
// An input whose first byte is even is a raw query text for the parser; an
// odd one is a set of search criteria (the rest split at each 0x00 byte, up
// to twenty, each one's first byte choosing its kind from -1 to 21, so that
// unknown kinds come too), made a query text by BuildQueryText and parsed.
// Every tree is walked for its shape (each operand exactly one of a term or
// a subnode), tested with IsAllAnd and described. Any crash, hang, runaway
// allocation or a tree of the wrong shape is a finding.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/search/query_parser.h"
#include "engine/search/query_term.h"
#include "engine/search/search_criteria.h"
#include "engine/words/ispell.h"

namespace {

const TISPELL& Ispell() {
  static const TISPELL ispell;
  return ispell;
}

void CheckShape(const TQueryNode* node, const TQueryTerms& terms) {
  if (!node) return;
  for (const TQueryChild& child : node->Children) {
    if ((child.Term == nullptr) == (child.Subnode == nullptr)) std::abort();
    if (child.Term) {
      bool listed = false;
      for (const auto& t : terms) listed = listed || t.get() == child.Term;
      if (!listed) std::abort();
    }
    CheckShape(child.Subnode.get(), terms);
  }
}

void ParseText(std::string_view text) {
  TQueryTerms terms;
  TQueryParser parser(Ispell(), terms);
  std::unique_ptr<TQueryNode> tree = parser.Parse(text);
  CheckShape(tree.get(), terms);
  IsAllAnd(tree.get());
  if (Describe(tree.get()).empty()) std::abort();
  FreeQueryNode(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    ParseText(rest);
    return 0;
  }
  TSearchCriterias criteria;
  int count = 0;
  while (count < kSearchCriteriaCount) {
    const size_t end = rest.find('\0');
    std::string_view one = rest.substr(0, end);
    if (!one.empty()) {
      criteria[count].Kind = static_cast<unsigned char>(one[0]) % 23 - 1;
      criteria[count].Text = std::string(one.substr(1));
    }
    ++count;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const TQueryText query = BuildQueryText(criteria, count, nullptr);
  ParseText(query.Text);
  return 0;
}
