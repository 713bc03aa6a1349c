/*
 * Maps RTF control words to their effects. The constructor fills the table once;
 * RtfReader::Dispatch then finds a word by its keyword and executes it with the parameter Split
 * took from the word, 1 when it had no number. Commands keep no state of the conversion: each acts
 * on the reader it is handed, by calling a method, writing one character or changing the current
 * group's format.
 */
#include "converters/rtfplain/rtf_command.h"

#include "converters/rtfplain/rtf_reader.h"

namespace rtfplain {

namespace {

// A control word whose effect is one call on the reader.
class Action final : public RtfCommand {
 public:
  using Body = void (*)(RtfReader&, int32_t);
  explicit Action(Body body) : body_(body) {}
  void execute(RtfReader& reader, int32_t parameter) override { body_(reader, parameter); }

 private:
  // A plain function pointer, so only lambdas without captures fit.
  Body body_;
};

// A control word that writes one character.
class WriteChar final : public RtfCommand {
 public:
  explicit WriteChar(char32_t c) : c_(c) {}
  // Goes through the reader, not straight to the writer, so a table row and cell are opened before
  // the character where needed.
  void execute(RtfReader& reader, int32_t) override { reader.WriteCommandChar(c_); }

 private:
  char32_t c_;
};

// A control word that changes the current format; the writer hears of it
// even when nothing changed.
class FormatCommand final : public RtfCommand {
 public:
  using Change = void (*)(RtfReader&, TextFormat&, int32_t);
  explicit FormatCommand(Change change) : change_(change) {}
  // The change is made in the current group's format, which the closing brace restores, and must
  // come before FormatChanged so that the new values are the ones reported.
  void execute(RtfReader& reader, int32_t parameter) override {
    change_(reader, reader.current().group.format, parameter);
    reader.FormatChanged();
  }

 private:
  Change change_;
};

std::unique_ptr<RtfCommand> Do(Action::Body body) {
  return std::make_unique<Action>(body);
}
std::unique_ptr<RtfCommand> Char(char32_t c) {
  return std::make_unique<WriteChar>(c);
}
std::unique_ptr<RtfCommand> Format(FormatCommand::Change change) {
  return std::make_unique<FormatCommand>(change);
}

void Skip(RtfReader& r, int32_t) {
  r.SkipRestOfGroup();
}

}  // namespace

// The map's keys are views into the entry's own keyword, so the entry lives on the heap and never
// moves; held by value, short keywords would move when the vector grows and leave the views
// dangling. A second Add of the same keyword would leave the first command in place.
void CommandTable::Add(std::string keyword, std::unique_ptr<RtfCommand> command) {
  auto entry = std::make_unique<Entry>(Entry{std::move(keyword), std::move(command)});
  by_keyword_.emplace(entry->keyword, entry->command.get());
  entries_.push_back(std::move(entry));
}

CommandTable::CommandTable() {
  Add("par", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  // Drops the whole group at the star, so a known word behind it, as in {\*\fonttbl ...}, is not
  // run.
  Add("*", Do(Skip));
  // The font table is read, not skipped: it gives the fonts' code pages.
  Add("fonttbl", Do([](RtfReader& r, int32_t) { r.ReadFontTable(); }));
  Add("pict", Do(Skip));
  Add("colortbl", Do([](RtfReader& r, int32_t) { r.ReadColourTable(); }));
  Add("stylesheet", Do(Skip));
  Add("info", Do(Skip));
  Add("xe", Do(Skip));
  Add("header", Do(Skip));
  Add("footer", Do(Skip));
  Add("tc", Do(Skip));
  Add("tcn", Do(Skip));
  Add("nonshppict", Do(Skip));
  Add("\\", Char(U'\\'));
  Add("{", Char(U'{'));
  Add("}", Char(U'}'));
  Add(";", Char(U';'));
  // The Windows-1252 characters 145 to 151, as Unicode.
  Add("lquote", Char(U'\u2018'));
  Add("rquote", Char(U'\u2019'));
  Add("ldblquote", Char(U'\u201C'));
  Add("rdblquote", Char(U'\u201D'));
  Add("bullet", Char(U'\u2022'));
  Add("endash", Char(U'\u2013'));
  Add("emdash", Char(U'\u2014'));
  // \b alone arrives with parameter 1 and turns bold on; \b0 turns it off.
  Add("b", Format([](RtfReader&, TextFormat& f, int32_t p) { f.set_bold(p != 0); }));
  Add("i", Format([](RtfReader&, TextFormat& f, int32_t p) { f.set_italic(p != 0); }));
  Add("ul", Format([](RtfReader&, TextFormat& f, int32_t p) { f.set_underline(p != 0); }));
  Add("ulnone", Format([](RtfReader&, TextFormat& f, int32_t) { f.set_underline(false); }));
  // Alignment and font stay as they are; only character styles and colour are reset.
  Add("plain", Format([](RtfReader&, TextFormat& f, int32_t) {
        f.set_bold(false);
        f.set_italic(false);
        f.set_underline(false);
        f.SetDefaultColour();
      }));
  // \ql arrives as 1 and sets the alignment; \ql0 clears it. The two words below work alike.
  Add("ql", Format([](RtfReader&, TextFormat& f, int32_t p) {
        f.set_alignment(p != 0 ? TextFormat::kLeft : TextFormat::kNone);
      }));
  Add("qr", Format([](RtfReader&, TextFormat& f, int32_t p) {
        f.set_alignment(p != 0 ? TextFormat::kRight : TextFormat::kNone);
      }));
  Add("qc", Format([](RtfReader&, TextFormat& f, int32_t p) {
        f.set_alignment(p != 0 ? TextFormat::kCentre : TextFormat::kNone);
      }));
  Add("intbl", Do([](RtfReader& r, int32_t) { r.StartTableText(); }));
  Add("row", Do([](RtfReader& r, int32_t) { r.EndRow(); }));
  Add("cell", Do([](RtfReader& r, int32_t) { r.EndCell(); }));
  Add("pard", Do([](RtfReader& r, int32_t) { r.Pard(); }));
  Add("cf", Format([](RtfReader& r, TextFormat&, int32_t p) { r.SelectColour(p); }));

  // Code pages and Unicode text.
  Add("ansicpg", Do([](RtfReader& r, int32_t p) { r.SetDocumentCodePage(p); }));
  Add("ansi", Do([](RtfReader& r, int32_t) { r.SetDocumentCodePage(1252); }));
  Add("mac", Do([](RtfReader& r, int32_t) { r.SetDocumentCodePage(10000); }));
  Add("pc", Do([](RtfReader& r, int32_t) { r.SetDocumentCodePage(437); }));
  Add("pca", Do([](RtfReader& r, int32_t) { r.SetDocumentCodePage(850); }));
  Add("deff", Do([](RtfReader& r, int32_t p) { r.SetDefaultFont(p); }));
  Add("f", Format([](RtfReader& r, TextFormat&, int32_t p) { r.SelectFont(p); }));
  Add("u", Do([](RtfReader& r, int32_t p) { r.UnicodeChar(p); }));
  Add("uc", Do([](RtfReader& r, int32_t p) { r.SetUnicodeSkip(p); }));
  // ReadControlWord has already taken the space after the number, so the count starts at the first
  // data character. Braces in the data never reach step.
  Add("bin", Do([](RtfReader& r, int32_t p) { r.SkipBinary(p); }));

  // Breaks and spaces that keep the words on either side apart.
  Add("\n", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  Add("\r", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  Add("line", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  Add("sect", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  Add("page", Do([](RtfReader& r, int32_t) { r.Paragraph(); }));
  Add("tab", Char(U'\t'));
  Add("~", Char(U'\u00A0'));
  Add("_", Char(U'\u2011'));
  Add("nestcell", Do([](RtfReader& r, int32_t) { r.EndCell(); }));
}

}  // namespace rtfplain
