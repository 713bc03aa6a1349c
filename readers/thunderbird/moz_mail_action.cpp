/*
 * Finds one stored mail again from its folder name and key and hands its raw text to
 * RunMailAction. The folder name gives the mbox path, the key gives the byte position, and a cut
 * from there to the next separator gives the text. A step that fails ends the action with false
 * before RunMailAction is reached.
 */
#include "readers/thunderbird/moz_mail_action.h"

#include <charconv>
#include <cstdint>

#include "readers/mail/mail_byte_source.h"
#include "readers/thunderbird/mbox_cutter.h"
#include "readers/thunderbird/moz_profile.h"

// The whole string must be digits: "12 1", a key with an attachment index, stops at the blank and
// gives false, though Value is then already 12.
bool ParseMailKey(const std::string& Key, int64_t& Value) {
  Value = 0;
  if (Key.empty()) return false;
  const auto [ptr, ec] = std::from_chars(Key.data(), Key.data() + Key.size(), Value);
  return ec == std::errc() && ptr == Key.data() + Key.size() && Value >= 0;
}

bool ReadMozMessage(const std::string& Path, int64_t Key, std::string& Text) {
  Text.clear();
  TMailFileBytes file(Path);
  if (!file.Valid() || Key < 1 || Key == INT64_MAX) return false;
  // The cut starts one byte into the "From - " line, as the walk's cut of a
  // file's first message does; the next separator ends it.
  int64_t position = Key + 1;
  // Key INT64_MAX was refused above because Key + 1 would overflow.
  TMboxCut cut;
  if (!CutMessage(file, position, cut) || cut.Truncated) return false;
  Text = std::move(cut.Message);
  return true;
}

bool MozMailAction(TMailAction Action, const std::string& FolderName, TDateTime MsgDate,
                   const std::string& TempDir, const std::string& MessageKey, int32_t AttachNo,
                   const TMailActionHooks& Hooks, const std::string& ProfileDir) {
  const std::string profile =
      ProfileDir.empty() ? FindMozProfile(kThunderbirdProductFolder) : ProfileDir;
  const std::string path = FindMozFolderFile(profile, FolderName);
  if (path.empty()) return false;
  int64_t key = 0;
  if (!ParseMailKey(MessageKey, key)) return false;
  std::string text;
  if (!ReadMozMessage(path, key, text)) return false;
  TMailActionContext context;
  context.Action = Action;
  context.MsgDate = MsgDate;
  context.TempDir = TempDir;
  context.AttachNo = AttachNo;
  context.Lines = TMimeLines::MboxFromEscaped;
  context.Hooks = Hooks;
  return RunMailAction(text, context);
}
