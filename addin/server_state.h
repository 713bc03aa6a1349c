// What keeps the add-in library loaded: its live COM objects, the locks of
// LockServer, and the sender workers (plugmsg/plug_send_thread.h) that
// still have a broadcast to make or still run. An add-in object that goes
// hands its worker over here (RetireSendThread), which tells it to finish,
// instead of waiting on Outlook's thread for its last broadcast; DllCanUnloadNow ends the workers
// that are done and gives S_OK only when no object, no lock and no worker
// is left, so no thread runs library code after the library is unloaded.
// Safe from any thread.
#pragma once

#include <memory>

class TPlugSendThread;

namespace addin {

void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
// Tells a worker to finish and keeps it until it has.
void RetireSendThread(std::unique_ptr<TPlugSendThread> worker);
// Ends the retired workers with nothing left to send; true when no object
// lives, no lock is held and no worker is left or running.
bool CanUnloadServer();
int LiveObjects();

}  // namespace addin
