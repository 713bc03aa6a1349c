/*
 * Walks the mailboxes of a Thunderbird profile and gives each message that parses and is not
 * marked deleted, followed by its attachments. Start builds the folder list from prefs.js and
 * resets the walk; GoNext first uses up the parts of the message held in Cursor_, then searches on
 * from ScanPos_ in folder Mailbox_. Those two fields are the whole resume point, as the mbox file
 * is opened anew by each call that needs another message. Read works on the message or part GoNext
 * stopped at, so it must come before the next GoNext.
 */
#include "readers/thunderbird/moz_mail_data.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>

#include "platform/dir_list.h"
#include "platform/log.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mime_mail_item.h"
#include "readers/thunderbird/mbox_cutter.h"
#include "readers/thunderbird/moz_profile.h"

namespace {

constexpr uint32_t kMozillaStatusDeleted = 0x0008;

// A name that consists of End alone does not match, so cutting off the suffix leaves at least one
// character.
bool EndsWith(const std::string& Text, std::string_view End) {
  return Text.size() > End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

}  // namespace

TMozMailData::TMozMailData(TIndxConfBase* Conf, std::string ProfileDir)
    : Conf_(Conf), Log(ConfLogOf(Conf)), ProfileDir_(std::move(ProfileDir)) {}

TMozMailData::~TMozMailData() {
  Close();
}

void TMozMailData::Close() {
  Folders_.clear();
  DropMessage();
}

void TMozMailData::DropMessage() {
  Cursor_.Close();
}

// False means no profile or no prefs.js. Accounts without a mail folder are logged and still give
// true, so the walk may start with an empty list.
bool TMozMailData::LoadAccounts() {
  Folders_.clear();
  if (ProfileDir_.empty()) return false;
  TMemoryStream prefs;
  if (!prefs.LoadFromFile(ProfileDir_ + "/prefs.js")) {
    Log([&] { return std::string("TMozMailData: ") + "no prefs.js in " + ProfileDir_; },
        TIndxLog::kNotice);
    return false;
  }
  ParseMozPrefs(prefs.View(), [this](const TMozServer& server) {
    TMozDirChoice choice = TMozDirChoice::Missing;
    const std::string directory = MozServerDirectory(ProfileDir_, server, &choice);
    // Which folder an account was read from is said at the normal level
    // when it is not the absolute one: a moved home reads only the relative
    // one, and an account with neither gives no mail.
    Log(
        [&] {
          std::string line = "TMozMailData: account \"" + server.Name + "\": ";
          switch (choice) {
            case TMozDirChoice::Absolute:
              return line + "mail folder " + directory;
            case TMozDirChoice::Relative:
              return line + "the folder " +
                     (server.Directory.empty() ? std::string("(none)") : server.Directory) +
                     " is not there; mail folder " + directory + " (from " + server.DirectoryRel +
                     ")";
            case TMozDirChoice::Missing:
              break;
          }
          const std::string rel = ResolveMozRelativeDir(ProfileDir_, server.DirectoryRel);
          return line + "neither " +
                 (server.Directory.empty() ? std::string("(no directory)") : server.Directory) +
                 " nor " +
                 (rel.empty() ? (server.DirectoryRel.empty() ? std::string("(no directory-rel)")
                                                             : server.DirectoryRel)
                              : rel) +
                 " is a folder: no mail read";
        },
        choice == TMozDirChoice::Absolute ? TIndxLog::kDetail : TIndxLog::kNotice);
    ScanFolder(Folders_, directory, server.Name);
    return false;
  });
  return true;
}

// Lists mailboxes by their ".msf" files: "Inbox.msf" in Dir adds the path Dir/Inbox, shown as
// DisplayPath\Inbox. The mbox file itself is not checked here; GoNext logs it when it cannot be
// opened. Depth bounds the recursion.
void TMozMailData::ScanFolder(std::vector<TMozMailFolder>& List, const std::string& Dir,
                              const std::string& DisplayPath, int Depth) {
  if (Depth > kMaxMozFolderDepth) return;
  std::vector<std::string> subfolders;
  std::string names;
  platform::DirList listing;
  platform::DirEntry entry;
  for (uint32_t rc = listing.First(Dir + "/*", entry); rc == 0; rc = listing.Next(entry)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (entry.Attr & platform::kFileAttrDirectory) {
      if (EndsWith(entry.Name, ".sbd")) subfolders.push_back(entry.Name);
      continue;
    }
    if (!EndsWith(entry.Name, ".msf")) continue;
    const std::string base = entry.Name.substr(0, entry.Name.size() - 4);
    names += base + ",";
    List.push_back({Dir + "/" + base, DisplayPath + "\\" + base});
  }
  listing.Close();
  // Subfolders wait until the listing is complete, because "Inbox.sbd" may be listed before the
  // "Inbox.msf" that it is matched with. Closing the listing first also keeps nested levels from
  // holding listings open.
  for (const std::string& sub : subfolders) {
    const std::string base = sub.substr(0, sub.size() - 4);
    if (names.find(base) == std::string::npos) continue;
    ScanFolder(List, Dir + "/" + sub, DisplayPath + "\\" + base, Depth + 1);
  }
}

// The first X-Mozilla-Status line decides, read as hexadecimal: "0009" has bit 8 set and is
// deleted, "0001" is not. A value that is empty or not wholly hexadecimal counts as deleted; a
// message without the line is kept.
bool TMozMailData::IsDeleted(const TMimeHeader& Header) {
  for (const TMimeHeaderLine& line : Header.OtherHeaders) {
    if (line.Name != "X-Mozilla-Status") continue;
    std::string_view value = line.Value;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    uint32_t flags = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), flags, 16);
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()) return true;
    return (flags & kMozillaStatusDeleted) != 0;
  }
  return false;
}

bool TMozMailData::Start(TMyMessage& Msg) {
  if (!LoadAccounts()) return false;
  Mailbox_ = 0;
  ScanPos_ = 1;
  MessageKey_ = 0;
  DropMessage();
  return GoNext(Msg);
}

// Needs an open message in Cursor_ and Mailbox_ still at its folder. GoNext therefore moves
// Mailbox_ on only after the parts are used up.
void TMozMailData::Fill(TMyMessage& Msg) {
  Cursor_.Fill(Msg, std::to_string(MessageKey_));
  Msg.FolderName = Folders_[Mailbox_].DisplayName;
  Msg.Importance = MimePriorityToImportance(Cursor_.Message().Header.Priority);
  Msg.Source = kThunderbirdSource;
}

bool TMozMailData::NextPart(TMyMessage& Msg) {
  if (!Cursor_.NextAttachment()) return false;
  Fill(Msg);
  return true;
}

// The old message is dropped first, so a failed parse or a deleted message leaves none behind for
// Read. False makes GoNext try the next message. On success Cursor_ owns the parsed message, and
// Key is kept for its attachments too.
bool TMozMailData::ParseMessage(const TMailFileBytes& File, TMboxRange Range, int64_t Key,
                                TMyMessage& Msg) {
  DropMessage();
  if (Range.Length <= 1) return false;
  auto parsed = std::make_unique<TMimeMessage>();
  if (!parsed->ParseRange(File.Fd(), Range.Offset, Range.Length, TMimeLines::MboxFromEscaped)) {
    Log(
        [&] {
          return std::string("TMozMailData: ") + "message " + std::to_string(Key) + " of " +
                 Folders_[Mailbox_].Path + " does not parse: " + parsed->Error;
        },
        TIndxLog::kNotice);
    return false;
  }
  if (IsDeleted(parsed->Header)) return false;
  Cursor_.Open(std::move(parsed));
  MessageKey_ = Key;
  Fill(Msg);
  return true;
}

// True when Msg was filled, false once the last folder is used up. A mailbox that cannot be opened
// is logged and passed over.
bool TMozMailData::GoNext(TMyMessage& Msg) {
  if (NextPart(Msg)) return true;
  while (Mailbox_ < Folders_.size()) {
    TMailFileBytes file(Folders_[Mailbox_].Path);
    if (file.Valid()) {
      int64_t cut = ScanPos_ + 1;
      TMboxRange range;
      // Each message is found without holding it, then parsed from the
      // file in place.
      while (FindMessage(file, cut, range) && range.Length > 0) {
        // The cut began one byte into the separator (into the "From - "
        // line of a file's first message).
        const int64_t cut_start = ScanPos_;
        // The position moves on before the message is judged, so one that is too long, deleted or
        // damaged is not found again. At the end of the file it becomes size + 1, from which
        // FindMessage fails and the loop ends.
        ScanPos_ = cut;
        ++cut;
        if (range.Length > kMaxMboxMessage) {
          Log(
              [&] {
                return std::string("TMozMailData: ") + "message at " + std::to_string(cut_start) +
                       " of " + Folders_[Mailbox_].Path + " is longer than " +
                       std::to_string(kMaxMboxMessage) + " bytes: skipped";
              },
              TIndxLog::kNotice);
          continue;
        }
        // The key is the 1-based position of the "F" of "From - ", which ReadMozMessage expects.
        // With CR LF CR LF at offset 100, cut_start is 101 and the range begins at offset 101;
        // three line-end bytes remain, so the range moves to 104 and the key is 101 + 3 + 1 = 105.
        // A file's first message has no separator before it and keeps key 1.
        int64_t key = 1;
        if (cut_start > 1) {
          char head[3];
          const int64_t got =
              file.ReadAt(head, std::min<int64_t>(sizeof head, range.Length), range.Offset);
          const size_t rest =
              MboxSeparatorRest(std::string_view(head, got > 0 ? static_cast<size_t>(got) : 0));
          range.Offset += static_cast<int64_t>(rest);
          range.Length -= static_cast<int64_t>(rest);
          key = cut_start + static_cast<int64_t>(rest) + 1;
        }
        if (ParseMessage(file, range, key, Msg)) return true;
      }
    } else {
      Log(
          [&] {
            return file.Failure().ErrorAfter(std::string("TMozMailData: ") + "cannot open " +
                                             Folders_[Mailbox_].Path);
          },
          TIndxLog::kNotice);
    }
    ++Mailbox_;
    ScanPos_ = 1;
    MessageKey_ = 0;
    DropMessage();
  }
  return false;
}

// False only when no message is open. An exception while reading is logged and still gives true,
// so the walk can go on. An attachment comes back in Stream, with a one-character marker as Body;
// a message comes back as text in Body.
bool TMozMailData::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                        std::string_view RefOnlyExtList) {
  Msg.Body.clear();
  if (!Cursor_.HasMessage()) return false;
  try {
    TMimePart* const attachment = Msg.IsAttachment && Cursor_.HasParts() && Cursor_.PartIndex() > 0
                                      ? Cursor_.CurrentPart()
                                      : nullptr;
    if (attachment) {
      TMimePart& part = *attachment;
      Msg.AttachSize = 0;
      Stream = std::make_unique<TMemoryStream>();
      // A reference-only attachment gives an empty stream, size 0 and no marker in Body.
      if (AttachmentIsRefOnly(Msg.AttachName, RefOnlyExtList)) return true;
      // The content is handed over, not copied: a large attachment is held
      // once.
      Msg.AttachSize = static_cast<int32_t>(std::min<size_t>(part.Decoded.size(), INT32_MAX));
      // The size is taken before this move, which may leave the part without its content; a second
      // Read of the same part cannot count on it.
      Stream->Assign(std::move(part.Decoded));
      Msg.Body.assign(1, kMailBodyInStream);
      return true;
    }
    Msg.Body = MimeBodyText(Cursor_.Message());
  } catch (const std::exception& e) {
    Log([&] { return std::string("TMozMailData: ") + "reading " + Msg.MsgKey + ": " + e.what(); },
        TIndxLog::kNotice);
  }
  return true;
}

std::unique_ptr<TMailSourceReader> NewMozMailData(TReaderConf& Conf) {
  return std::make_unique<TMozMailData>(&Conf, FindMozProfile(kThunderbirdProductFolder));
}
