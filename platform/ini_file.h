// IniFile: an INI file held in memory, read and written as a whole. Used for
// the program's own settings files (conf.txt). Sections are "[name]" lines;
// entries are "key=value" lines. Section names and keys are compared without
// regard to ASCII letter case and the first match wins; blanks around
// section names, keys and values are dropped. Lines that are neither (blank
// lines, ";" comments) are kept as they are, so a file written back keeps
// its order and its comments. A line inside a section without "=" is an
// entry with an empty value. Text is UTF-8 bytes (a leading byte-order mark
// is skipped); lines end in LF when written, LF or CR LF when read.
//
// Numbers are read and written in plain decimal, never through the locale.
// Save writes a new file beside the old one and renames it over it, so a
// reader never sees a half-written file. An object is not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  IniFile() = default;

  // Reads path; false (and an empty object) when the file cannot be read.
  // A missing file is not an error for the caller who wants defaults: test
  // with Exists first.
  bool Load(const std::string& path);
  // Parses text as the contents of a file.
  void Parse(std::string_view text);
  // The text Save writes.
  std::string Text() const;
  // Writes the text to path atomically (new file, then rename), mode 0600
  // for a new file, else the old file's mode. False on any failure; the old
  // file is then unchanged.
  bool Save(const std::string& path) const;

  static bool Exists(const std::string& path);

  // Section names in file order (duplicates merged into the first).
  std::vector<std::string> ReadSections() const;
  // Keys of a section in file order (every entry line, duplicates included).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // {key, value} pairs of a section in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // The value as a decimal integer (optional sign, blanks around it); def
  // when missing, empty, not a whole number or out of the 32-bit range.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // Integer value other than 0; def when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets the first entry of key in section, or appends an entry at the end
  // of the section (a missing section is appended to the file).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Appends an entry to a section without looking for an existing key: for
  // sections whose keys are case-sensitive data such as folder paths.
  void AppendEntry(std::string_view section, std::string_view key, std::string_view value);

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // Parses a whole decimal number as ReadInteger does.
  static bool ParseInt32(std::string_view text, int32_t& value);

 private:
  struct Line {
    enum Kind { kOther, kSection, kEntry } kind = kOther;
    std::string raw;    // the line as read, for kOther
    std::string name;   // section name or key
    std::string value;  // entry value
  };

  // Index range [begin, end) of the lines of the first section called name
  // (begin is the header line); false when there is none.
  bool FindSection(std::string_view name, size_t& begin, size_t& end) const;
  // Index of the first entry of key in section, or npos.
  size_t FindEntry(std::string_view section, std::string_view key) const;
  // Where a new entry of the section goes: after its last entry line.
  size_t InsertPoint(size_t begin, size_t end) const;

  std::vector<Line> lines_;
};

// ASCII case-insensitive equality.
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform
