/*
 * Walks an Outlook Express store as a cursor over folders, their messages and the parts of each
 * message. Start loads the folder list; GoNext first looks for more in the current folder and then
 * moves to the next one; Read delivers the body or attachment at the cursor. The position is kept
 * in FolderIndex_, MessageIndex_ and PartIndex_, with Parsed_ holding the message whose parts are
 * being walked. Callers pass the same Msg from call to call, since Read relies on its flags and an
 * embedded message's key is built from the key it holds.
 */
#include "readers/oe/my_oe.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/common/indx_types.h"
#include "engine/common/path_helpers.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "readers/mail/mail_common.h"
#include "readers/oe/dbx_file.h"
#include "readers/oe/dbx_format.h"
#include "readers/oe/read_dbx_message.h"
#include "readers/oe/store_file_name.h"

namespace {

constexpr int32_t kSourceOutlookExpress = ifOutlookExpress;
const char* const kFoldersFile = "folders.dbx";
// Room for the message texts of a folder beyond twice its file's size.
constexpr int64_t kTextBudgetSlack = 1 << 20;

bool IsEmbeddedMessage(const TMimePart& Part) {
  return Part.PrimaryType == "message" && Part.SecondaryType == "rfc822";
}

// The top-level parts of a parsed message: a multipart's parts; none for a
// message of one part.
const std::vector<TMimePart>& TopParts(const TMimeMessage& Mail) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<TMimePart> kNone;
  return Mail.HasSubParts() ? Mail.Root.SubParts : kNone;
}

// The body text of a message's first part: its decoded content, or, when the
// part is itself a multipart (a text and an HTML version, or a text with
// inline pictures), the decoded content of its first text part, found depth
// first. A multipart's own content is empty.
const std::string& BodyOfPart(const TMimePart& Part) {
  static const std::string kEmpty;
  if (Part.SubParts.empty()) return Part.Decoded;
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
  std::vector<const TMimePart*> pending{&Part};
  while (!pending.empty()) {
    const TMimePart* p = pending.back();
    pending.pop_back();
    if (p->SubParts.empty()) {
      if (p->IsText()) return p->Decoded;
      continue;
    }
    // Pushed in reverse so that the first sub-part is popped first; otherwise the last text
    // version would win over the first.
    for (auto it = p->SubParts.rbegin(); it != p->SubParts.rend(); ++it) pending.push_back(&*it);
  }
  return kEmpty;
}

}  // namespace

TMyOE::TMyOE(std::function<std::string()> StoreRoot, TIndxConfBase* Conf,
             std::string RefOnlyExtList)
    : StoreRoot_(std::move(StoreRoot)),
      Conf_(Conf),
      Log(ConfLogOf(Conf)),
      RefOnlyExtList_(std::move(RefOnlyExtList)) {}

TMyOE::~TMyOE() {
  Finish();
}

// Returns the cursor to its state before Start. With Open_ false, GoNext and Read refuse to work
// until the next successful Start.
void TMyOE::Finish() {
  Parsed_.reset();
  Messages_.clear();
  Folders_.clear();
  FolderIndex_ = -1;
  MessageIndex_ = -1;
  PartIndex_ = -1;
  Open_ = false;
}

bool TMyOE::Start(TMyMessage& Msg, bool OpenOnly) {
  try {
    // Start may be called again on a used object, so what the earlier walk left is dropped first.
    Finish();
    StoreDir_.clear();
    std::string root;
    try {
      if (StoreRoot_) root = StoreRoot_();
    } catch (const std::exception& e) {
      // A failing callback counts as no store: root stays empty and Start returns false below.
      Log(
          [&] {
            return std::string("TMyOE: ") + std::string("the store folder cannot be found: ") +
                   e.what();
          },
          TIndxLog::kNotice);
    }
    if (!root.empty()) StoreDir_ = AddTrailingBackslash(root);
    std::error_code ec;
    if (StoreDir_.empty() || !std::filesystem::is_directory(StoreDir_, ec)) return false;
    // The store counts as open before its folder list is read. If that list is missing or
    // unreadable, Folders_ stays empty: Start with OpenOnly still succeeds, while GoNext finds
    // nothing.
    Open_ = true;
    const std::string folders = FindStoreFile(StoreDir_, kFoldersFile, Conf_);
    TDbxFile file(Conf_);
    if (folders.empty())
      Log(
          [&] {
            return std::string("TMyOE: ") + "the store " + StoreDir_ + " holds no " + kFoldersFile;
          },
          TIndxLog::kNotice);
    else if (file.Open(folders))
      file.LoadFolders(Folders_);
    if (OpenOnly) return true;
    return GoNext(Msg);
  } catch (const std::exception& e) {
    Log([&] { return std::string("TMyOE: ") + std::string("Start: ") + e.what(); },
        TIndxLog::kNotice);
    Finish();
    return false;
  }
}

bool TMyOE::GoNext(TMyMessage& Msg) {
  if (!Open_) return false;
  try {
    // FolderIndex_ is -1 until the first folder is entered, so the first call goes straight to
    // NextFolder.
    if (FolderIndex_ >= 0 && NextInFolder(Msg)) return true;
    return NextFolder(Msg);
  } catch (const std::exception& e) {
    Log([&] { return std::string("TMyOE: ") + std::string("GoNext: ") + e.what(); },
        TIndxLog::kNotice);
    // Without Parsed_ a later call leaves the remaining parts of this message instead of meeting
    // the same failure again.
    Parsed_.reset();
    PartIndex_ = -1;
    return false;
  }
}

bool TMyOE::NextFolder(TMyMessage& Msg) {
  // A loop, so that a long run of empty, missing or unreadable folder files is passed without
  // nesting calls.
  for (;;) {
    Parsed_.reset();
    Messages_.clear();
    TextBudget_ = 0;
    // At the end FolderIndex_ stays on the last folder, but Messages_ is already empty, so further
    // calls of GoNext return false again.
    if (FolderIndex_ + 1 >= static_cast<int32_t>(Folders_.size())) return false;
    ++FolderIndex_;
    const Toe5_FolderInfo& folder = Folders_[FolderIndex_];
    if (!folder.FileName.empty()) {
      const std::string path = FindStoreFile(StoreDir_, folder.FileName, Conf_);
      TDbxFile file(Conf_);
      if (path.empty()) {
        Log(
            [&] {
              return std::string("TMyOE: ") + "the folder file " + folder.FileName +
                     " is not in the store";
            },
            TIndxLog::kNotice);
      } else if (file.Open(path)) {
        file.LoadMessages(Messages_);
        // Damaged index entries can point many messages at the same text; this budget limits how
        // much such a folder makes the reader load. A file of 10 MiB gets 21 MiB.
        TextBudget_ = 2 * file.Size() + kTextBudgetSlack;
      }
    }
    // Must be set back before NextInFolder, which would otherwise start at the position reached in
    // the previous folder.
    MessageIndex_ = -1;
    if (NextInFolder(Msg)) return true;
  }
}

// Gives the remaining parts of the parsed message first, then the next message of the folder. For
// an attachment only the fields that differ are set; sender, subject and date stay in Msg from the
// message it belongs to.
bool TMyOE::NextInFolder(TMyMessage& Msg) {
  Msg.IsAttachment = false;
  if (Parsed_) {
    const std::vector<TMimePart>& parts = TopParts(*Parsed_);
    const int32_t count = static_cast<int32_t>(parts.size());
    // PartIndex_ stands on the part last delivered. ParseCurrent sets it to 0, the body, so the
    // attachments are looked for from part 1 on.
    while (PartIndex_ + 1 < count) {
      ++PartIndex_;
      const TMimePart& part = parts[PartIndex_];
      if (IsEmbeddedMessage(part)) {
        if (EmbedDepth_ >= kMaxEmbedDepth) {
          Log(
              [&] {
                return std::string("TMyOE: ") + "an embedded message of " + MessageKey_ +
                       " lies deeper than " + std::to_string(kMaxEmbedDepth) + " levels";
              },
              TIndxLog::kNotice);
          continue;
        }
        ++EmbedDepth_;
        // The part's content is the embedded message's text, its own
        // header lines already dropped.
        auto inner = std::make_unique<TMimeMessage>();
        if (!inner->Parse(part.Decoded)) {
          Log(
              [&] {
                return std::string("TMyOE: ") + "an embedded message of " + MessageKey_ +
                       " cannot be parsed: " + inner->Error;
              },
              TIndxLog::kNotice);
          continue;
        }
        // From here Parsed_ is the embedded message, so later calls walk its parts and Read
        // returns its body. This assignment destroys the old tree, so part and parts must not be
        // used after it.
        Parsed_ = std::move(inner);
        PartIndex_ = Parsed_->HasSubParts() ? 0 : -1;
        Msg.Body.clear();
        Msg.MsgKey = MakeAttachKey(Msg.MsgKey, PartIndex_);
        Msg.Source = kSourceOutlookExpress;
        MessageKey_ = Msg.MsgKey;
        Msg.Subject = Parsed_->Header.Subject;
        Msg.IsAttachment = false;
        return true;
      }
      // A part without a file name is not offered as an attachment.
      if (part.FileName.empty()) continue;
      Msg.IsAttachment = true;
      Msg.AttachName = part.FileName;
      // Built from MessageKey_, because after the first attachment Msg.MsgKey already holds that
      // attachment's key.
      Msg.MsgKey = MakeAttachKey(MessageKey_, PartIndex_);
      Msg.Source = kSourceOutlookExpress;
      return true;
    }
  }
  if (MessageIndex_ + 1 >= static_cast<int32_t>(Messages_.size())) return false;
  Msg.Body.clear();
  PartIndex_ = -1;
  Parsed_.reset();
  Msg.HasAttachments = false;
  EmbedDepth_ = 0;
  ++MessageIndex_;
  const Toe5_MessageInfo& m = Messages_[MessageIndex_];
  Msg.IsAttachment = false;
  Msg.FromName = platform::ToUtf8Guess(m.SenderName);
  // The key is the file offset of the message's text in decimal digits.
  Msg.MsgKey = std::to_string(m.TextOffset);
  Msg.Source = kSourceOutlookExpress;
  MessageKey_ = Msg.MsgKey;
  Msg.ToList = platform::ToUtf8Guess(m.Recipients);
  Msg.Subject = platform::ToUtf8Guess(m.Subject);
  Msg.MsgDate = DbxFileTimeToDateTime(m.MessageDate);
  Msg.FolderName = platform::ToUtf8Guess(Folders_[FolderIndex_].FolderName);
  Msg.FromAddress = platform::ToUtf8Guess(m.SenderAddress);
  Msg.Importance = 1;
  if (m.Flags & dbx::kMsgFlagHasAttachments) {
    Msg.HasAttachments = true;
    // Parsed at once, because the next GoNext needs the tree to step through the parts; other
    // messages wait for Read. If parsing fails, the message is still delivered with the fields
    // from the index.
    ParseCurrent();
  }
  return true;
}

bool TMyOE::ParseCurrent() {
  Parsed_.reset();
  if (FolderIndex_ < 0 || MessageIndex_ < 0 ||
      MessageIndex_ >= static_cast<int32_t>(Messages_.size()))
    return false;
  const Toe5_MessageInfo& m = Messages_[MessageIndex_];
  // Tested before reading, so the message that uses up the budget is still read whole. With 10
  // bytes left, a text of 30 is accepted and brings the budget to -20; the next one is refused.
  if (TextBudget_ <= 0) {
    Log(
        [&] {
          return std::string("TMyOE: ") + "the messages of " + Folders_[FolderIndex_].FileName +
                 " read more text than the file holds";
        },
        TIndxLog::kNotice);
    return false;
  }
  std::string text;
  ReadDbxMessage(StoreDir_, Folders_[FolderIndex_].FileName, m.TextOffset, text, Conf_);
  TextBudget_ -= static_cast<int64_t>(text.size());
  // Emptiness decides, not the result of the read: text recovered in part from a damaged chain is
  // still parsed.
  if (text.empty()) {
    Log(
        [&] {
          return std::string("TMyOE: ") + "the text of message " + std::to_string(m.TextOffset) +
                 " in " + Folders_[FolderIndex_].FileName + " cannot be read";
        },
        TIndxLog::kNotice);
    return false;
  }
  auto parsed = std::make_unique<TMimeMessage>();
  if (!parsed->Parse(text)) {
    Log(
        [&] {
          return std::string("TMyOE: ") + "the text of message " + std::to_string(m.TextOffset) +
                 " cannot be parsed: " + parsed->Error;
        },
        TIndxLog::kNotice);
    return false;
  }
  Parsed_ = std::move(parsed);
  // The first part is taken as the body. A message of one part leaves PartIndex_ as it is.
  if (Parsed_->HasSubParts()) PartIndex_ = 0;
  return true;
}

// The list must hold lower-case extensions in the form LowerFileExt returns, each followed by a
// comma, the last one too.
bool TMyOE::RefOnly(const std::string& AttachName) const {
  return RefOnlyExtList_.find(LowerFileExt(AttachName) + ",") != std::string::npos;
}

bool TMyOE::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream) {
  if (!Open_) return false;
  try {
    if (!Parsed_) {
      if (!ParseCurrent()) return false;
      if (Msg.HasAttachments) return false;
    }
    const std::vector<TMimePart>& parts = TopParts(*Parsed_);
    // Comes before the range check, which would reject a message of one part, as it has no entry
    // in parts.
    if (parts.empty()) {
      Msg.Body = Parsed_->Root.Decoded;
      return true;
    }
    if (PartIndex_ < 0 || PartIndex_ >= static_cast<int32_t>(parts.size())) {
      Parsed_.reset();
      PartIndex_ = -1;
      return false;
    }
    const TMimePart& part = parts[PartIndex_];
    if (Msg.IsAttachment) {
      Stream = std::make_unique<TMemoryStream>();
      Msg.Body.clear();
      // For a reference-only extension these values stand: the call succeeds with an empty stream,
      // an empty body and size 0.
      Msg.AttachSize = 0;
      if (!RefOnly(Msg.AttachName)) {
        Stream->Write(part.Decoded);
        // Writing leaves the position at the end, so it is set back for the caller to read from
        // the start.
        Stream->SetPosition(0);
        // The size field has 32 bits; larger content is reported as 2147483647, while the stream
        // holds all of it.
        Msg.AttachSize = static_cast<int32_t>(std::min<size_t>(part.Decoded.size(), INT32_MAX));
        // The body is this single marker character when the content is in Stream.
        Msg.Body.assign(1, kMailBodyInStream);
      }
      return true;
    }
    Msg.Body = BodyOfPart(part);
    // Without the attachment flag the walk is to go on with the next message, not with this one's
    // parts. A second Read of the same message parses it again and charges the budget again.
    if (!Msg.HasAttachments) Parsed_.reset();
    return true;
  } catch (const std::exception& e) {
    Log([&] { return std::string("TMyOE: ") + std::string("Read: ") + e.what(); },
        TIndxLog::kNotice);
    Parsed_.reset();
    PartIndex_ = -1;
    return false;
  }
}
