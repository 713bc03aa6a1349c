/*
 * Walks the mail folders of the users listed in the registry and hands out messages and their
 * attachments one at a time. Start resets the walk and has LoadFolders list the folders; GoNext
 * first takes what is left of the current message from the cursor, then the next record, then the
 * next folder. Folder_, Record_ and RecordCount_ hold the place between calls, and a RecordCount_
 * of -1 means the folder's two bases still have to be opened. Read works on the item GoNext gave
 * last.
 */
#include "readers/thebat/bat_mail_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <exception>

#include "platform/dir_list.h"
#include "platform/io_error.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mime_mail_item.h"
#include "readers/thebat/bat_content_file.h"

namespace {

constexpr char kBatKey[] = "Software\\RIT\\The Bat!";
constexpr char kUsersKey[] = "Software\\RIT\\The Bat!\\Users Depot";
// More users than this are not read from a damaged store.
constexpr int32_t kMaxBatUsers = 4096;
// Added to a folder's text budget in OpenFolder, so that a very small base is not ended early.
constexpr int64_t kTextBudgetSlack = 1 << 20;

bool IsFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t ImportanceOfPriority(int32_t Priority) {
  return Priority == 0 ? 1 : (Priority > 0 ? 2 : 0);
}

// Where a value of The Bat!'s keys was looked for: the registry store, then
// the user's Wine registry, and what that held.
std::string LookedFor(std::string_view Key, std::string_view Name) {
  return "looked for \"" + std::string(Name) + "\" in HKEY_CURRENT_USER\\" + std::string(Key) +
         " (deskseek's registry, else the Wine registry: " +
         platform::wine::DescribeWineLookup(platform::wine::CurrentWineAnswers().UserFile, Key,
                                            Name) +
         ")";
}

}  // namespace

// An empty result stands alike for a missing key, a missing value and an empty value.
std::string BatWorkingDirectory() {
  std::string dir;
  if (auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kBatKey,
                                        platform::RegAccess::ReadOnly))
    if (auto value = key->ReadString("Working Directory")) dir = *value;
  if (!dir.empty()) dir = platform::ExpandEnvironmentStrings(dir);
  // Callers append "/" and a name, so one trailing separator is cut. This follows the expansion,
  // whose result may itself end in one.
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

TBatMailData::TBatMailData(TIndxConfBase* Conf, std::string WorkingDir)
    : Conf_(Conf), Log(ConfLogOf(Conf)), WorkingDir_(std::move(WorkingDir)) {}

TBatMailData::~TBatMailData() {
  Close();
}

void TBatMailData::DropMessage() {
  Cursor_.Close();
}

// With Folders_ empty, the loop in GoNext ends at once, so a call after Close gives no item.
void TBatMailData::Close() {
  Folders_.clear();
  DropMessage();
  Tbi_.Close();
  Tbb_.Close();
  RecordCount_ = -1;
}

// Finding no mail is not an error: the result is true even with an empty list, and Start then gets
// its false from GoNext.
bool TBatMailData::LoadFolders() {
  Folders_.clear();
  // Each way of finding no mail is said once per Start (once per run), at
  // the normal level.
  if (WorkingDir_.empty()) {
    Log(
        [&] {
          return "TBatMailData: no working directory: " + LookedFor(kBatKey, "Working Directory");
        },
        TIndxLog::kNotice);
    return true;
  }
  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kUsersKey,
                                    platform::RegAccess::ReadOnly);
  if (!key) {
    Log(
        [&] {
          return "TBatMailData: no users below the working directory " + WorkingDir_ + ": " +
                 LookedFor(kUsersKey, "Count");
        },
        TIndxLog::kNotice);
    return true;
  }
  // A missing or negative count gives no rounds, and a huge one is cut to kMaxBatUsers.
  const int32_t count = std::min(key->ReadInteger("Count").value_or(0), kMaxBatUsers);
  for (int32_t n = 1; n <= count; ++n) {
    const std::optional<std::string> user = key->ReadString("User #" + std::to_string(n));
    // The name becomes one step of a path, so names that would lead out of the working directory
    // or to a deeper level are refused. The other users are still read.
    if (!user || user->empty() || *user == "." || *user == ".." ||
        user->find('/') != std::string::npos) {
      Log(
          [&] {
            return std::string("TBatMailData: ") + "user #" + std::to_string(n) +
                   " is missing or not a folder name";
          },
          TIndxLog::kNotice);
      continue;
    }
    ScanDirectory(Folders_, WorkingDir_ + "/" + *user, *user);
  }
  if (Folders_.empty())
    Log(
        [&] {
          return "TBatMailData: no folder with a message base below the working directory " +
                 WorkingDir_ + " (" + std::to_string(count) + " user(s) listed)";
        },
        TIndxLog::kNotice);
  return true;
}

// Adds Dir before its subfolders. Dir grows with "/" and Display with a backslash: the user ann
// with the subfolder Inbox is shown as "ann\Inbox", the form BatMailAction later splits to find
// the directory again.
void TBatMailData::ScanDirectory(std::vector<TBatMailFolder>& List, const std::string& Dir,
                                 const std::string& Display, int Depth) {
  // Bounds the recursion; directories below the limit are left out without a log line.
  if (Depth > kMaxBatFolderDepth) return;
  if (IsFile(Dir + "/" + kTbiFileName)) List.push_back({Dir, Display});
  std::vector<std::string> subfolders;
  platform::DirList listing;
  platform::DirEntry entry;
  for (uint32_t rc = listing.First(Dir + "/*", entry); rc == 0; rc = listing.Next(entry)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (entry.Attr & platform::kFileAttrDirectory) subfolders.push_back(entry.Name);
  }
  // Subfolder names are collected first and the listing closed before the descent, so one listing
  // at most is open however deep the tree goes.
  listing.Close();
  for (const std::string& sub : subfolders)
    ScanDirectory(List, Dir + "/" + sub, Display + "\\" + sub, Depth + 1);
}

bool TBatMailData::Start(TMyMessage& Msg) {
  // Drops a walk still under way, so Start can be called again on the same object.
  Close();
  if (!LoadFolders()) return false;
  Folder_ = 0;
  RecordCount_ = -1;
  Base_ = 0;
  Record_ = 1;
  Key_ = 0;
  Priority_ = 0;
  return GoNext(Msg);
}

bool TBatMailData::OpenFolder() {
  const std::string& dir = Folders_[Folder_].Dir;
  if (!Tbi_.Open(dir + "/" + kTbiFileName) || !Tbb_.Open(dir + "/" + kTbbFileName)) {
    // Tbi_ is opened first, so when it is valid the failure must be that of Tbb_.
    const platform::IoError& failure = Tbi_.Valid() ? Tbb_.Failure() : Tbi_.Failure();
    Log(
        [&] {
          return failure.After(std::string("TBatMailData: ") + "cannot open the bases of " + dir);
        },
        TIndxLog::kNotice);
    // RecordCount_ stays -1 on failure and a base may still be open; GoNext calls NextFolder,
    // which closes both.
    return false;
  }
  if (!ReadTbiHeader(Tbi_, TbiHeader_) || !ReadTbbBase(Tbb_, Base_)) {
    Log(
        [&] {
          return std::string("TBatMailData: ") + "the headers of the bases of " + dir +
                 " do not read";
        },
        TIndxLog::kNotice);
    return false;
  }
  // From here on GoNext takes the folder as open. A record count of 0 is enough for that and
  // simply gives no messages.
  RecordCount_ = TbiHeader_.RecordCount;
  // Bounds the work when many records point at the same texts: a base of 10 MB allows 21 MB, so
  // its texts can be read twice, but a third full pass would end the folder.
  TextBudget_ = 2 * Tbb_.Size() + kTextBudgetSlack;
  return true;
}

// Every field that belongs to one folder is reset here; a Record_ left over would make the walk
// skip the first messages of the next folder.
void TBatMailData::NextFolder() {
  Tbi_.Close();
  Tbb_.Close();
  ++Folder_;
  RecordCount_ = -1;
  Base_ = 0;
  Record_ = 1;
  Key_ = 0;
  Priority_ = 0;
  DropMessage();
}

void TBatMailData::Fill(TMyMessage& Msg) {
  // The cursor fills the item first and the folder, importance and source are set after it, so
  // they hold for messages and attachments alike. The key goes in as decimal text.
  Cursor_.Fill(Msg, std::to_string(Key_));
  Msg.FolderName = Folders_[Folder_].DisplayName;
  Msg.Importance = ImportanceOfPriority(Priority_);
  Msg.Source = kTheBatSource;
}

bool TBatMailData::NextPart(TMyMessage& Msg) {
  if (!Cursor_.NextAttachment()) return false;
  Fill(Msg);
  return true;
}

bool TBatMailData::ParseMessage(std::string_view Text, TMyMessage& Msg) {
  // The old message goes before the new one is parsed, so after a failure Read finds no message
  // instead of the previous one.
  DropMessage();
  auto parsed = std::make_unique<TMimeMessage>();
  if (!parsed->Parse(Text)) {
    Log(
        [&] {
          return std::string("TBatMailData: ") + "message " + std::to_string(Key_) + " of " +
                 Folders_[Folder_].Dir + " does not parse: " + parsed->Error;
        },
        TIndxLog::kNotice);
    return false;
  }
  Cursor_.Open(std::move(parsed));
  Fill(Msg);
  return true;
}

bool TBatMailData::GoNext(TMyMessage& Msg) {
  // Attachments left in the current message come before the next record.
  if (NextPart(Msg)) return true;
  while (Folder_ < Folders_.size()) {
    if (RecordCount_ < 0 && !OpenFolder()) {
      // NextFolder moves Folder_ on; without it the loop would try the same unreadable folder for
      // ever.
      NextFolder();
      continue;
    }
    const std::string& dir = Folders_[Folder_].Dir;
    while (Record_ <= RecordCount_) {
      int64_t offset = 0;
      // Record_ counts from 1, the file's records from 0. A record that does not read gives up the
      // rest of this folder, not the walk.
      if (!ReadTbiRecord(Tbi_, TbiHeader_, Record_ - 1, offset)) {
        Log(
            [&] {
              return std::string("TBatMailData: ") + "record " + std::to_string(Record_) + " of " +
                     dir + "/" + kTbiFileName + " does not read";
            },
            TIndxLog::kNotice);
        break;
      }
      // A base of 3000 and an offset of 500 give the position 3500, which also becomes the
      // message's key.
      const int64_t position = Base_ + offset;
      TTbbMessageHeader header;
      if (!ReadTbbMessageHeader(Tbb_, position, header)) {
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the message header at " +
                     std::to_string(position) + " of " + dir + "/" + kTbbFileName +
                     " does not read";
            },
            TIndxLog::kNotice);
        break;
      }
      // Moved on before the skips and the return below, so a skipped record is not read again and
      // the next call begins behind this one.
      ++Record_;
      if (header.Deleted) continue;
      // Only logged: the text is then read as far as the file holds it.
      if (header.AvailableText < header.TextLength)
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the text at " + std::to_string(position) +
                     " of " + dir + "/" + kTbbFileName + " claims " +
                     std::to_string(header.TextLength) + " bytes, the file holds " +
                     std::to_string(header.AvailableText);
            },
            TIndxLog::kNotice);
      // Tested before the budget is charged and the memory taken. Only this message is skipped,
      // and the folder goes on.
      if (header.AvailableText > kMaxBatMessage) {
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the text at " + std::to_string(position) +
                     " of " + dir + "/" + kTbbFileName + " is longer than " +
                     std::to_string(kMaxBatMessage) + " bytes: skipped";
            },
            TIndxLog::kNotice);
        continue;
      }
      TextBudget_ -= header.AvailableText;
      if (TextBudget_ < 0) {
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the records of " + dir + "/" + kTbiFileName +
                     " read the same texts again: folder ended";
            },
            TIndxLog::kNotice);
        break;
      }
      std::string text(static_cast<size_t>(header.AvailableText), '\0');
      if (!Tbb_.ReadExact(text.data(), header.AvailableText, header.TextOffset)) {
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the text at " + std::to_string(position) +
                     " of " + dir + "/" + kTbbFileName + " does not read";
            },
            TIndxLog::kNotice);
        break;
      }
      // Set before ParseMessage, which puts them into the item through Fill and names the key in
      // its log line. When the parse fails, the loop goes on to the next record.
      Key_ = position;
      Priority_ = header.Priority;
      if (ParseMessage(text, Msg)) return true;
    }
    NextFolder();
  }
  // Folder_ now equals the number of folders, so further calls return false again until Start.
  Tbi_.Close();
  Tbb_.Close();
  return false;
}

bool TBatMailData::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                        std::string_view RefOnlyExtList) {
  Msg.Body.clear();
  // The only false result: once there is a message, Read returns true even if its content is
  // missing or an exception cuts it short.
  if (!Cursor_.HasMessage()) return false;
  try {
    const TMimePart* const attachment =
        Msg.IsAttachment && Cursor_.HasParts() ? Cursor_.CurrentPart() : nullptr;
    if (attachment) {
      const TMimePart& part = *attachment;
      // Stays 0 unless the content was in the message itself; content taken from a file beside the
      // bases does not set it.
      Msg.AttachSize = 0;
      // Made before the extension test, so a reference-only attachment comes back with an empty
      // stream, not with one left from an earlier item.
      Stream = std::make_unique<TMemoryStream>();
      if (AttachmentIsRefOnly(Msg.AttachName, RefOnlyExtList)) return true;
      std::string content;
      bool from_file = false;
      if (BatAttachmentContent(part, WorkingDir_, content, from_file)) {
        // The size is taken before the content moves into the stream, and capped because the field
        // has 32 bits.
        if (!from_file)
          Msg.AttachSize = static_cast<int32_t>(std::min<size_t>(content.size(), INT32_MAX));
        Stream->Assign(std::move(content));
        // The single marker byte tells the caller to take the content from Stream.
        Msg.Body.assign(1, kMailBodyInStream);
      } else if (!BatContentFileName(part).empty()) {
        // Reached only when a header line names a file; a part that is simply empty gets no log
        // line.
        Log(
            [&] {
              return std::string("TBatMailData: ") + "the X-Content-File of " + Msg.MsgKey +
                     " is not a file below " + WorkingDir_;
            },
            TIndxLog::kNotice);
      }
      return true;
    }
    Msg.Body = MimeBodyText(Cursor_.Message());
  } catch (const std::exception& e) {
    // An exception costs only this item's content; the item itself stays in the walk.
    Log([&] { return std::string("TBatMailData: ") + "reading " + Msg.MsgKey + ": " + e.what(); },
        TIndxLog::kNotice);
  }
  return true;
}

std::unique_ptr<TMailSourceReader> NewBatMailData(TReaderConf& Conf) {
  return std::make_unique<TBatMailData>(&Conf, BatWorkingDirectory());
}
