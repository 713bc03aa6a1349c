// RtfCommand and CommandTable: what each control word known to the RTF
// reader does. Every reader builds its own table; a keyword is looked up by
// exact, case-sensitive comparison, and a keyword not in the table does
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtfplain {

class RtfReader;

class RtfCommand {
 public:
  virtual ~RtfCommand() = default;
  virtual void execute(RtfReader& reader, int32_t parameter) = 0;
};

class CommandTable {
 public:
  CommandTable();  // the table of every known control word
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  RtfCommand* Find(std::string_view keyword) const {
    auto it = by_keyword_.find(keyword);
    return it == by_keyword_.end() ? nullptr : it->second;
  }
  size_t size() const { return entries_.size(); }

 private:
  void Add(std::string keyword, std::unique_ptr<RtfCommand> command);

  struct Entry {
    std::string keyword;
    std::unique_ptr<RtfCommand> command;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<std::string_view, RtfCommand*> by_keyword_;
};

}  // namespace rtfplain
