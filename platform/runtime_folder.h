// The per-user folder of the objects processes share: named memory, the lock
// files of named mutexes and the message sockets. It is
// $XDG_RUNTIME_DIR/deskseek/ when XDG_RUNTIME_DIR names a folder private to
// the user (absolute, a real folder owned by the user, no access for group or
// others), else $XDG_CACHE_HOME/deskseek/run/ (~/.cache/deskseek/run/ when
// XDG_CACHE_HOME is unset or relative): a place below the user's own home
// that no other user can plant a folder in. A shared folder such as /tmp is
// never used, since anyone could create our name there first. The folder
// itself (and, in the cache, "deskseek/" above it) is made with mode 0700,
// owned by the user, and refused when it is a symbolic link or owned by
// anyone else. The message sockets lie in its "win/" subfolder. Both end
// with "/".
//
// IpcLog carries the failure lines of the named memory, the named mutex and
// the messages, as errors of the log SetIpcLog was given (stderr while it
// was given none).
#pragma once

#include <string>
#include <string_view>

#include "platform/log.h"

namespace platform {

// The folder, created when missing; "" when it cannot be made safe (the
// reason goes to IpcLog). Read from the environment at every call.
std::string RuntimeFolder();
std::string MessageSocketFolder();

// A name of an outside interface turned into one file name: every "/" and
// every byte below 0x20 becomes "_"; an empty name or "." and ".." are
// prefixed with "_".
std::string RuntimeFileName(std::string_view name);

void SetIpcLog(TLogTo log);
void IpcLog(std::string_view line);

}  // namespace platform
