#pragma once
// What this machine's runtime shares between its own sources: the per-thread
// context, the service call counters and the current session.

#include <memory>

#include "host/runtime.h"

namespace host {

class Interpreter;

// The calling thread's runtime context.
struct ThreadContext {
    Interpreter* interpreter = nullptr;  // set on interpreter threads for their lifetime
    bool hasIDs = false;                 // false: the thread reports BlessedWexID
    WexID wexID = BlessedWexID;
    ZelID zelID;
    bool zelContextActive = false;
};
ThreadContext& threadContext();

void countServiceCall(HostService service);

// The standalone-mode setting, read by isStandaloneMode.
bool standaloneModeSetting();

// The session without counting a service call; set by ProcessSession only.
std::shared_ptr<ProcessSession> currentSessionUncounted();
void setCurrentSession(std::shared_ptr<ProcessSession> session);

}  // namespace host
