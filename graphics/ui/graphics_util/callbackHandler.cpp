#include "graphics/ui/graphics_util/callbackHandler.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "graphics/ui/graphics_util/synchronousEvaluation.hh"
#include "host/interpreter.h"
#include "host/runtime.h"

namespace graphics_util {
namespace {

constexpr char kNotInterpreterThreadMessage[] =
    "Must call synchronousFunctorEvalDefaultStreams from the interpreter thread";

// Runs on the interpreter thread only: directly when the thread is already in
// the virtual machine's context, else as a request that this thread waits for.
void evaluateOnInterpreterThread(const std::shared_ptr<host::ZelInstance>& zel, const std::function<void()>& callback) {
    if (!host::isInterpreterThread()) throw std::runtime_error(kNotInterpreterThreadMessage);
    if (host::HostContextRegistry::currentWexID() == zel->wexID() && host::isRequiredZelContextActive()) {
        callback();
        return;
    }
    const host::RequestID id = host::createRequestID();
    host::HostRunOptions options;
    evaluateSynchronously(zel, callback, std::move(options), id);
}

}  // namespace

void callbackHandler(const WexID& target, const std::function<void()>& callback) {
    if (!host::isGraphicsProductionMode()) {
        callback();
        return;
    }
    std::shared_ptr<host::ZelInstance> zel;
    if (host::isStandaloneMode()) {
        try {
            zel = host::ZelFactory::getLocalZel(target);
        } catch (const std::logic_error&) {
            // Standalone hosts may hold no instance for the target: nothing to run.
            return;
        }
    } else {
        zel = host::ZelFactory::getLocalZel(target);
    }
    evaluateOnInterpreterThread(zel, callback);
}

}  // namespace graphics_util
