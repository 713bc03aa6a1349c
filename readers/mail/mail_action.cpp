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

std::string SafeFileName(std::string_view Name) {
  const size_t cut = Name.find_last_of("/\\");
  if (cut != std::string_view::npos) Name.remove_prefix(cut + 1);
  std::string out;
  for (char c : Name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  if (out.empty() || out == "." || out == "..") out = "attachment";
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

bool Save(const TMailActionContext& Context, std::string_view Name, std::string_view Content, std::string& Path) {
  if (Context.Hooks.SaveFile) return Context.Hooks.SaveFile(Context.TempDir, Name, Content, Path);
  return SaveUniqueFile(Context.TempDir, Name, Content, Path);
}

bool Start(const TMailActionContext& Context, const std::vector<std::string>& Argv) {
  if (Context.Hooks.Start) return Context.Hooks.Start(Argv);
  return SpawnDetached(Argv);
}

}  // namespace

bool SaveUniqueFile(const std::string& Dir, std::string_view FileName, std::string_view Content,
                    std::string& Path) {
  const std::string name = SafeFileName(FileName);
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  std::string dir = Dir;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  for (int n = 1; n <= kMaxNameTries; ++n) {
    Path = dir + (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    int err = 0;
    platform::FileHandle file = platform::FileHandle::Open(Path, O_WRONLY | O_CREAT | O_EXCL, 0600, &err);
    if (!file.Valid()) {
      if (err == EEXIST) continue;
      break;
    }
    if (file.Write(Content.data(), Content.size()) == static_cast<int64_t>(Content.size())) return true;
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
    if (!message.Parse(RawText)) return false;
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
