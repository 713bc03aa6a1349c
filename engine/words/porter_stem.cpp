#include "engine/words/porter_stem.h"

#include <cstring>

namespace {

// The word being stemmed: b[0..k] is the current word (k is the index of its
// last byte); j marks the end of the stem that a matched suffix leaves
// (b[0..j], j = -1 for an empty stem).
struct Word {
  char* b;
  int k;
  int j;

  static bool IsPlainVowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
  }

  // True when b[i] is a consonant.
  bool Cons(int i) const {
    const char c = b[i];
    if (IsPlainVowel(c)) return false;
    if (c == 'y') return i == 0 || IsPlainVowel(b[i - 1]);
    return true;
  }

  // The measure m of b[0..j]: the number of vowel-consonant sequences in
  // [C](VC)^m[V].
  int Measure() const {
    int n = 0;
    int i = 0;
    while (true) {  // skip the leading consonants
      if (i > j) return n;
      if (!Cons(i)) break;
      ++i;
    }
    ++i;
    while (true) {
      while (true) {  // vowels
        if (i > j) return n;
        if (Cons(i)) break;
        ++i;
      }
      ++i;
      ++n;
      while (true) {  // consonants
        if (i > j) return n;
        if (!Cons(i)) break;
        ++i;
      }
      ++i;
    }
  }

  // True when b[0..j] holds a vowel.
  bool VowelInStem() const {
    for (int i = 0; i <= j; ++i)
      if (!Cons(i)) return true;
    return false;
  }

  // True when b[i-1..i] is a double consonant.
  bool DoubleCons(int i) const {
    if (i < 1) return false;
    if (b[i] != b[i - 1]) return false;
    return Cons(i);
  }

  // True when b[i-2..i] is consonant-vowel-consonant and the last consonant
  // is not w, x or y (as in hop, not in snow or box).
  bool Cvc(int i) const {
    if (i < 2 || !Cons(i) || Cons(i - 1) || !Cons(i - 2)) return false;
    const char c = b[i];
    return c != 'w' && c != 'x' && c != 'y';
  }

  // True when the word ends in suffix and the suffix is shorter than the
  // word; sets j to the end of the stem before it.
  bool Ends(std::string_view suffix) {
    const int len = static_cast<int>(suffix.size());
    if (len >= k + 1) return false;
    if (suffix[len - 1] != b[k]) return false;
    if (std::memcmp(b + k - len + 1, suffix.data(), suffix.size()) != 0) return false;
    j = k - len;
    return true;
  }

  // Replaces b[j+1..k] by text.
  void SetTo(std::string_view text) {
    std::memmove(b + j + 1, text.data(), text.size());
    k = j + static_cast<int>(text.size());
  }

  // SetTo when the stem's measure is above 0.
  void ReplaceIfMeasured(std::string_view text) {
    if (Measure() > 0) SetTo(text);
  }

  // Plurals and -ed or -ing.
  void Step1ab() {
    if (b[k] == 's') {
      if (Ends("sses"))
        k -= 2;
      else if (Ends("ies"))
        SetTo("i");
      else if (b[k - 1] != 's')
        --k;
    }
    if (Ends("eed")) {
      if (Measure() > 0) --k;
    } else if ((Ends("ed") || Ends("ing")) && VowelInStem()) {
      k = j;
      if (Ends("at")) {
        SetTo("ate");
      } else if (Ends("bl")) {
        SetTo("ble");
      } else if (Ends("iz")) {
        SetTo("ize");
      } else if (DoubleCons(k)) {
        --k;
        const char c = b[k];
        if (c == 'l' || c == 's' || c == 'z') ++k;
      } else {
        j = k;
        if (Measure() == 1 && Cvc(k)) SetTo("e");
      }
    }
  }

  // A final y after a vowel in the stem becomes i.
  void Step1c() {
    if (Ends("y") && VowelInStem()) b[k] = 'i';
  }

  // Double suffixes to single ones. The first suffix that matches decides,
  // whether or not the stem's measure allows the replacement.
  void Step2() {
    struct Rule {
      std::string_view suffix, replacement;
    };
    static constexpr Rule kA[] = {{"ational", "ate"}, {"tional", "tion"}};
    static constexpr Rule kC[] = {{"enci", "ence"}, {"anci", "ance"}};
    static constexpr Rule kE[] = {{"izer", "ize"}};
    static constexpr Rule kL[] = {
        {"bli", "ble"}, {"alli", "al"}, {"entli", "ent"}, {"eli", "e"}, {"ousli", "ous"}};
    static constexpr Rule kO[] = {{"ization", "ize"}, {"ation", "ate"}, {"ator", "ate"}};
    static constexpr Rule kS[] = {
        {"alism", "al"}, {"iveness", "ive"}, {"fulness", "ful"}, {"ousness", "ous"}};
    static constexpr Rule kT[] = {{"aliti", "al"}, {"iviti", "ive"}, {"biliti", "ble"}};
    static constexpr Rule kG[] = {{"logi", "log"}};
    auto apply = [this](const auto& rules) {
      for (const Rule& r : rules) {
        if (Ends(r.suffix)) {
          ReplaceIfMeasured(r.replacement);
          return;
        }
      }
    };
    switch (b[k - 1]) {
      case 'a':
        apply(kA);
        break;
      case 'c':
        apply(kC);
        break;
      case 'e':
        apply(kE);
        break;
      case 'l':
        apply(kL);
        break;
      case 'o':
        apply(kO);
        break;
      case 's':
        apply(kS);
        break;
      case 't':
        apply(kT);
        break;
      case 'g':
        apply(kG);
        break;
      default:
        break;
    }
  }

  // -ic-, -full, -ness and the like.
  void Step3() {
    struct Rule {
      std::string_view suffix, replacement;
    };
    static constexpr Rule kE[] = {{"icate", "ic"}, {"ative", ""}, {"alize", "al"}};
    static constexpr Rule kI[] = {{"iciti", "ic"}};
    static constexpr Rule kL[] = {{"ical", "ic"}, {"ful", ""}};
    static constexpr Rule kS[] = {{"ness", ""}};
    auto apply = [this](const auto& rules) {
      for (const Rule& r : rules) {
        if (Ends(r.suffix)) {
          ReplaceIfMeasured(r.replacement);
          return;
        }
      }
    };
    switch (b[k]) {
      case 'e':
        apply(kE);
        break;
      case 'i':
        apply(kI);
        break;
      case 'l':
        apply(kL);
        break;
      case 's':
        apply(kS);
        break;
      default:
        break;
    }
  }

  // Removes -ant, -ence and the like when the stem's measure is above 1.
  void Step4() {
    auto any = [this](std::initializer_list<std::string_view> suffixes) {
      for (std::string_view s : suffixes)
        if (Ends(s)) return true;
      return false;
    };
    bool found = false;
    switch (b[k - 1]) {
      case 'a':
        found = any({"al"});
        break;
      case 'c':
        found = any({"ance", "ence"});
        break;
      case 'e':
        found = any({"er"});
        break;
      case 'i':
        found = any({"ic"});
        break;
      case 'l':
        found = any({"able", "ible"});
        break;
      case 'n':
        found = any({"ant", "ement", "ment", "ent"});
        break;
      case 'o':
        if (Ends("ion") && j >= 0 && (b[j] == 's' || b[j] == 't'))
          found = true;
        else
          found = any({"ou"});
        break;
      case 's':
        found = any({"ism"});
        break;
      case 't':
        found = any({"ate", "iti"});
        break;
      case 'u':
        found = any({"ous"});
        break;
      case 'v':
        found = any({"ive"});
        break;
      case 'z':
        found = any({"ize"});
        break;
      default:
        break;
    }
    if (found && Measure() > 1) k = j;
  }

  // Removes a final -e and turns a final -ll into -l where the measure
  // allows.
  void Step5() {
    j = k;
    if (b[k] == 'e') {
      const int a = Measure();
      if (a > 1 || (a == 1 && !Cvc(k - 1))) --k;
    }
    if (b[k] == 'l' && DoubleCons(k) && Measure() > 1) --k;
  }
};

}  // namespace

size_t PorterStemInPlace(char* word, size_t length) {
  if (length <= 2) return length;
  // Words longer than an int can index are left alone; no word of a text
  // comes near that.
  if (length > 0x7FFFFFFF) return length;
  Word w{word, static_cast<int>(length) - 1, 0};
  w.Step1ab();
  if (w.k > 0) {
    w.Step1c();
    w.Step2();
    w.Step3();
    w.Step4();
    w.Step5();
  }
  return static_cast<size_t>(w.k + 1);
}

std::string PorterStem(std::string_view word) {
  std::string out(word);
  out.resize(PorterStemInPlace(out.data(), out.size()));
  return out;
}
