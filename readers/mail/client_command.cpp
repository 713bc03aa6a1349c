#include "readers/mail/client_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include <cerrno>

extern char** environ;

std::vector<std::string> ComposeArguments(const std::string& Program, const TMailCompose& Mail) {
  std::string body = Mail.Body;
  if (body.size() > kMaxComposeBody) {
    size_t cut = kMaxComposeBody;
    // Back to the first byte of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    body.resize(cut);
  }
  std::vector<std::string> args{Program, "-compose", "--subject", Mail.Subject, "--body", std::move(body)};
  for (const std::string& to : Mail.Recipients) {
    args.push_back("--to");
    args.push_back(to);
  }
  for (const std::string& path : Mail.Attachments) {
    args.push_back("--attach");
    args.push_back(path);
  }
  return args;
}

bool SpawnDetached(const std::vector<std::string>& Arguments) {
  if (Arguments.empty() || Arguments[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(Arguments.size() + 1);
  for (const std::string& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool on_path = Arguments[0].find('/') == std::string::npos;
  const int rc = on_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  try {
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

bool ComposeThroughClient(const std::string& Program, const TMailCompose& Mail) {
  if (Program.empty()) return false;
  return SpawnDetached(ComposeArguments(Program, Mail));
}

bool OpenThroughShell(const std::string& Path) { return SpawnDetached({"xdg-open", Path}); }
