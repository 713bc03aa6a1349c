// Builders of mail client files for the tests: a Thunderbird profile under a
// $HOME (profiles.ini, prefs.js, mailboxes with their ".msf" files, ".sbd"
// subfolders) and The Bat! message folders (messages.tbi and messages.tbb
// laid out field by field), plus an environment guard that points $HOME and
// the registry store at a test's own folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/little_endian.h"
#include "platform/registry.h"
#include "test_support/log_capture.h"

// Sets environment variables for a test and restores them afterwards.
class MailEnvGuard {
 public:
  MailEnvGuard(const std::string& Home, const std::string& Registry) {
    Set("HOME", Home);
    Set("DESKSEEK_REGISTRY", Registry);
    platform::ResetRegistryCaches();
    platform::SetRegistryLog(QuietLog());
  }
  ~MailEnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    platform::ResetRegistryCaches();
  }
  void Set(const std::string& Name, const std::string& Value) {
    if (!saved_.count(Name)) {
      const char* v = std::getenv(Name.c_str());
      saved_[Name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv(Name.c_str(), Value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Text with every LF made CR LF, as mail stores keep their messages.
inline std::string WithCrLf(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline void WriteTestFile(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// One message as Thunderbird stores it: a "From - " line, the header lines,
// an empty line and the body, every line ended by LF or CR LF.
inline std::string MboxMessage(const std::vector<std::string>& Headers, const std::string& Body,
                               bool CrLf) {
  const std::string eol = CrLf ? "\r\n" : "\n";
  std::string out = "From - Tue Dec 15 10:00:00 2026" + eol;
  for (const std::string& h : Headers) out += h + eol;
  out += eol;
  size_t start = 0;
  while (start <= Body.size()) {
    size_t end = Body.find('\n', start);
    if (end == std::string::npos) end = Body.size();
    out += Body.substr(start, end - start) + eol;
    start = end + 1;
  }
  return out;
}

// A mailbox: the messages, each followed by an empty line.
inline std::string Mailbox(const std::vector<std::string>& Messages, bool CrLf) {
  std::string out;
  for (const std::string& m : Messages) out += m + (CrLf ? "\r\n" : "\n");
  return out;
}

// Home/.thunderbird/profiles.ini naming the profile "Profiles/x.default"
// "default" (or, with NamedDefault false, another name marked Default=1
// after a first profile that is neither); gives the profile folder.
inline std::string MakeMozProfile(const std::string& Home, bool NamedDefault = true) {
  const std::string base = Home + "/.thunderbird";
  std::string ini = "[General]\nStartWithLastProfile=1\n\n";
  if (NamedDefault) {
    ini += "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/x.default\n";
  } else {
    ini += "[Profile0]\nName=other\nIsRelative=1\nPath=Profiles/y.other\n\n";
    ini += "[Profile1]\nName=default-release\nIsRelative=1\nPath=Profiles/x.default\nDefault=1\n";
  }
  WriteTestFile(base + "/profiles.ini", ini);
  std::filesystem::create_directories(base + "/Profiles/x.default");
  return base + "/Profiles/x.default";
}

// prefs.js with the given servers ({directory, name}) as server1, server2 ...
inline void WriteMozPrefs(const std::string& Profile,
                          const std::vector<std::pair<std::string, std::string>>& Servers) {
  std::string prefs = "// Mozilla User Preferences\n";
  int n = 1;
  for (const auto& [dir, name] : Servers) {
    const std::string key = "mail.server.server" + std::to_string(n++);
    prefs += "user_pref(\"" + key + ".directory\", \"" + dir + "\");\n";
    prefs += "user_pref(\"" + key + ".directory-rel\", \"[ProfD]Mail/x\");\n";
    prefs += "user_pref(\"" + key + ".name\", \"" + name + "\");\n";
  }
  WriteTestFile(Profile + "/prefs.js", prefs);
}

// A mailbox file and its ".msf" index beside it.
inline void WriteMozMailbox(const std::string& Path, const std::string& Bytes) {
  WriteTestFile(Path, Bytes);
  WriteTestFile(Path + ".msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
}

struct BatTestMessage {
  BatTestMessage(std::string T, bool D = false, int32_t P = 0, uint32_t H = 48)
      : Text(std::move(T)), Deleted(D), Priority(P), HeaderSize(H) {}
  std::string Text;
  bool Deleted = false;
  int32_t Priority = 0;
  uint32_t HeaderSize = 48;
  // When set, the text length written instead of the text's size.
  std::optional<uint32_t> ClaimedLength;
};

// Base of the records' message offsets in the bases WriteBatFolder writes.
inline constexpr uint32_t kTestBatBase = 1000;

// messages.tbi and messages.tbb of one folder; the records start 12 bytes
// after the .tbi header. Gives each message's key (its header's offset).
inline std::vector<int64_t> WriteBatFolder(const std::string& Dir,
                                           const std::vector<BatTestMessage>& Messages) {
  std::string tbb(3080, '\0');
  platform::le::Put32(reinterpret_cast<uint8_t*>(tbb.data()) + 4, kTestBatBase);
  std::vector<int64_t> keys;
  for (const BatTestMessage& m : Messages) {
    keys.push_back(static_cast<int64_t>(tbb.size()));
    std::string header(m.HeaderSize < 48 ? 48 : m.HeaderSize, '\0');
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    platform::le::Put32(h + 4, m.HeaderSize);
    h[0x14] = m.Deleted ? 0x01 : 0x00;
    platform::le::PutI32(h + 0x20, m.Priority);
    platform::le::Put32(h + 0x24,
                        m.ClaimedLength ? *m.ClaimedLength : static_cast<uint32_t>(m.Text.size()));
    tbb += header + m.Text;
  }
  std::string tbi(164 + 12, '\0');
  platform::le::Put32(reinterpret_cast<uint8_t*>(tbi.data()) + 4, 164 + 12);
  platform::le::Put32(reinterpret_cast<uint8_t*>(tbi.data()) + 12,
                      static_cast<uint32_t>(Messages.size()));
  for (int64_t key : keys) {
    std::string record(32, '\0');
    platform::le::Put32(reinterpret_cast<uint8_t*>(record.data()) + 4,
                        static_cast<uint32_t>(key - kTestBatBase));
    tbi += record;
  }
  WriteTestFile(Dir + "/messages.tbi", tbi);
  WriteTestFile(Dir + "/messages.tbb", tbb);
  return keys;
}

// The registry store's The Bat! keys: the working folder and its users.
inline void WriteBatRegistry(const std::string& WorkingDir, const std::vector<std::string>& Users) {
  auto bat = platform::RegKey::Open(platform::RegRoot::CurrentUser, "Software\\RIT\\The Bat!",
                                    platform::RegAccess::Create);
  if (bat) bat->WriteExpandString("Working Directory", WorkingDir + "\\");
  auto depot =
      platform::RegKey::Open(platform::RegRoot::CurrentUser, "Software\\RIT\\The Bat!\\Users Depot",
                             platform::RegAccess::Create);
  if (!depot) return;
  depot->WriteInteger("Count", static_cast<int32_t>(Users.size()));
  for (size_t i = 0; i < Users.size(); ++i)
    depot->WriteString("User #" + std::to_string(i + 1), Users[i]);
}

// A text message for the test bases and mailboxes.
inline std::vector<std::string> TestMailHeaders(const std::string& Subject, const std::string& Date,
                                                const std::vector<std::string>& More = {}) {
  std::vector<std::string> h{"From: \"Alice Example\" <alice@example.org>",
                             "To: Bob <bob@example.org>, carol@example.org", "Subject: " + Subject,
                             "Date: " + Date};
  h.insert(h.end(), More.begin(), More.end());
  return h;
}

// A multipart message: a text body and attachments {name, content} (base64).
inline std::string Base64ForTest(const std::string& Bytes);
inline std::vector<std::string> MultipartHeaders() {
  return {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"BOUND\""};
}
inline std::string MultipartBody(
    const std::string& Text, const std::vector<std::pair<std::string, std::string>>& Attachments) {
  std::string b = "--BOUND\nContent-Type: text/plain; charset=utf-8\n\n" + Text + "\n";
  for (const auto& [name, content] : Attachments) {
    b += "--BOUND\nContent-Type: application/octet-stream; name=\"" + name +
         "\"\nContent-Disposition: attachment; filename=\"" + name +
         "\"\nContent-Transfer-Encoding: base64\n\n" + Base64ForTest(content) + "\n";
  }
  b += "--BOUND--";
  return b;
}

inline std::string Base64ForTest(const std::string& Bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < Bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(Bytes[i]) << 16) |
                       (static_cast<uint8_t>(Bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(Bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == Bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(Bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == Bytes.size()) {
    const uint32_t v =
        (static_cast<uint8_t>(Bytes[i]) << 16) | (static_cast<uint8_t>(Bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}
