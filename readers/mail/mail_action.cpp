#include "readers/mail/mail_action.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "platform/file_handle.h"
#include "readers/mail/client_command.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mime_mail_item.h"
#include "readers/thebat/bat_content_file.h"

namespace {

// More same-named files than this in one folder end the search for a name.
constexpr int kMaxNameTries = 10000;
// The longest file name the file systems hold, less the room of the
// largest " (n)" a taken name gets.
constexpr size_t kMaxSavedNameBytes = 255 - 8;
// A longer ending after the last dot is no extension to keep.
constexpr size_t kMaxExtensionBytes = 32;

// The extension of Name with its dot ("" for none or a leading dot only).
std::string_view Extension(std::string_view Name) {
  const size_t dot = Name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : Name.substr(dot);
}

std::string SafeFileName(std::string_view Name) {
  const size_t cut = Name.find_last_of("/\\");
  if (cut != std::string_view::npos) Name.remove_prefix(cut + 1);
  std::string out;
  for (char c : Name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  if (out.empty() || out == "." || out == "..") out = "attachment";
  if (out.size() > kMaxSavedNameBytes) {
    // Shortened to what a file name holds: the start of the name, cut at a
    // character boundary, and its extension.
    std::string ext(Extension(out));
    if (ext.size() > kMaxExtensionBytes) ext.clear();
    size_t keep = kMaxSavedNameBytes - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
    out = out.substr(0, keep) + ext;
  }
  return out;
}

// The content of a part to save: its decoded bytes, or The Bat!'s
// X-Content-File when there is a root for it; false when that fallback
// finds no file.
bool PartContent(const TMimePart& Part, const TMailActionContext& Context, std::string& Content) {
  if (Context.ContentFileRoot.empty() || !Part.Decoded.empty()) {
    Content = Part.Decoded;
    return true;
  }
  bool from_file = false;
  return BatAttachmentContent(Part, Context.ContentFileRoot, Content, from_file);
}

bool Save(const TMailActionContext& Context, std::string_view Name, std::string_view Content,
          std::string& Path) {
  const bool saved = Context.Hooks.SaveFile
                         ? Context.Hooks.SaveFile(Context.TempDir, Name, Content, Path)
                         : SaveUniqueFile(Context.TempDir, Name, Content, Path);
  if (saved && Context.Hooks.Log.Wants(TIndxLog::kNotice)) {
    // A saved name that does not hold the attachment's whole name (before
    // its extension) was shortened to fit.
    std::string name(Name);
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    std::string whole;
    for (char c : name)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) whole.push_back(c);
    const std::string stem = whole.substr(0, whole.size() - Extension(whole).size());
    const size_t slash = Path.find_last_of('/');
    const std::string_view file =
        std::string_view(Path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!stem.empty() && file.find(stem) == std::string_view::npos)
      Context.Hooks.Log("the attachment name \"" + whole + "\" (" + std::to_string(whole.size()) +
                            " bytes) is too long for a file name: saved as \"" + Path + "\"",
                        TIndxLog::kNotice);
  }
  return saved;
}

bool Start(const TMailActionContext& Context, const std::vector<std::string>& Argv) {
  if (Context.Hooks.Start) return Context.Hooks.Start(Argv);
  return SpawnDetached(Argv);
}

}  // namespace

bool SaveUniqueFile(const std::string& Dir, std::string_view FileName, std::string_view Content,
                    std::string& Path) {
  const std::string name = SafeFileName(FileName);
  const std::string ext(Extension(name));
  const std::string stem = name.substr(0, name.size() - ext.size());
  std::string dir = Dir;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  for (int n = 1; n <= kMaxNameTries; ++n) {
    Path = dir + (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    int err = 0;
    platform::FileHandle file =
        platform::FileHandle::Open(Path, O_WRONLY | O_CREAT | O_EXCL, 0600, &err);
    if (!file.Valid()) {
      if (err == EEXIST) continue;
      break;
    }
    if (file.Write(Content.data(), Content.size()) == static_cast<int64_t>(Content.size()))
      return true;
    file.Close();
    unlink(Path.c_str());
    break;
  }
  Path.clear();
  return false;
}

bool RunMailAction(std::string_view RawText, const TMailActionContext& Context) {
  try {
    TMimeMessage message;
    if (!message.Parse(RawText, Context.Lines)) return false;
    if (!MailDatesMatch(Context.MsgDate, message.Header.Date)) return false;
    const std::vector<TMimePart>& parts = message.Root.SubParts;
    switch (Context.Action) {
      case maOpenAttachment: {
        if (!message.HasSubParts()) return true;
        const int64_t index = static_cast<int64_t>(Context.AttachNo) - 1;
        if (index < 0 || index >= static_cast<int64_t>(parts.size())) return false;
        const TMimePart& part = parts[static_cast<size_t>(index)];
        std::string content;
        if (!PartContent(part, Context, content)) content.clear();
        std::string path;
        if (!Save(Context, part.FileName, content, path)) return false;
        return Start(Context, {kOpenProgram, path});
      }
      case maForward:
      case maReply: {
        bool found = false;
        const std::string body = MimeBodyText(message, &found);
        if (!found) return true;
        TMailCompose mail;
        QuoteReplyText(body, mail.Body);
        if (Context.Action == maReply) {
          mail.Subject = "Re:" + message.Header.Subject;
          mail.Recipients.push_back(message.Header.From);
        } else {
          mail.Subject = "Fw:" + message.Header.Subject;
          if (message.HasSubParts()) {
            for (size_t i = 1; i < parts.size(); ++i) {
              if (parts[i].FileName.empty()) continue;
              std::string content;
              if (!PartContent(parts[i], Context, content)) continue;
              std::string path;
              // A part that cannot be saved (a name that names no file)
              // is left out, as one whose content file is missing.
              if (!Save(Context, parts[i].FileName, content, path)) continue;
              mail.Attachments.push_back(path);
            }
          }
        }
        return Start(Context, ComposeArguments(mail));
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
