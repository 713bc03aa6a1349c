/*
 * ComposeArguments turns a TMailCompose into an argument vector, cutting the texts and folding the
 * recipients into one URI through MailtoUri. SpawnDetached runs such a vector and returns once the
 * child is started; the two share no state.
 */
#include "readers/mail/client_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include <cerrno>

extern char** environ;

namespace {

// Text cut to at most Max bytes, back to the first byte of a UTF-8
// character.
std::string CutAtCharBoundary(const std::string& Text, size_t Max) {
  if (Text.size() <= Max) return Text;
  // Text[cut] is the first byte left out; while it is a continuation byte, the cut would split a
  // character. "aé" (3 bytes) cut to 2 steps back to 1 and gives "a".
  size_t cut = Max;
  while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
  return Text.substr(0, cut);
}

void AppendEncodedAddress(std::string_view Address, std::string& Uri) {
  // The last "<" counts, so one inside the display name does not mislead; without a ">" after it
  // the text is encoded as it stands.
  const size_t open = Address.rfind('<');
  if (open != std::string_view::npos) {
    const size_t close = Address.find('>', open);
    if (close != std::string_view::npos) Address = Address.substr(open + 1, close - open - 1);
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : Address) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '@') {
      Uri.push_back(ch);
    } else {
      // A comma inside an address is escaped here too, so the plain commas of the URI only
      // separate addresses; "+" (2B) becomes "%2B".
      Uri.push_back('%');
      Uri.push_back(kHex[c >> 4]);
      Uri.push_back(kHex[c & 15]);
    }
  }
}

}  // namespace

std::string MailtoUri(std::string_view Address) {
  return MailtoUri(std::vector<std::string>{std::string(Address)});
}

std::string MailtoUri(const std::vector<std::string>& Addresses) {
  std::string uri = "mailto:";
  bool first = true;
  for (const std::string& address : Addresses) {
    if (address.empty()) continue;
    if (!first) uri.push_back(',');
    AppendEncodedAddress(address, uri);
    first = false;
  }
  return uri;
}

std::vector<std::string> ComposeArguments(const TMailCompose& Mail) {
  std::vector<std::string> args{kComposeProgram, "--utf8"};
  const std::string subject = CutAtCharBoundary(Mail.Subject, kMaxComposeSubject);
  if (!subject.empty()) {
    args.push_back("--subject");
    args.push_back(subject);
  }
  std::string body = CutAtCharBoundary(Mail.Body, kMaxComposeBody);
  if (!body.empty()) {
    args.push_back("--body");
    args.push_back(std::move(body));
  }
  for (const std::string& path : Mail.Attachments) {
    args.push_back("--attach");
    args.push_back(path);
  }
  const std::string to = MailtoUri(Mail.Recipients);
  // Seven is the length of "mailto:", so a URI no longer than that names nobody.
  if (to.size() > 7) args.push_back(to);
  return args;
}

bool SpawnDetached(const std::vector<std::string>& Arguments) {
  if (Arguments.empty() || Arguments[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(Arguments.size() + 1);
  // argv borrows the strings' own buffers, so Arguments has to stay unchanged until the spawn call
  // returns.
  for (const std::string& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool on_path = Arguments[0].find('/') == std::string::npos;
  const int rc = on_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  try {
    // The waiter has its own copy of pid because it outlives this call; a waitpid interrupted by a
    // signal is tried again.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by nobody until we exit; it ran.
  }
  return true;
}
