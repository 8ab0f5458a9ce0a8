/*
 * Keeps the process-wide scheduler as an atomic pointer it does not own; asking before one is set
 * throws std::logic_error.
 */
#include "base/scheduler.h"

#include <stdexcept>

namespace zendrik {

namespace {
std::atomic<Scheduler*> installed{nullptr};
}

Scheduler& Scheduler::shared() {
    Scheduler* s = installed.load();
    if (!s) throw std::logic_error("no scheduler installed");
    return *s;
}

void Scheduler::setShared(Scheduler* scheduler) {
    installed.store(scheduler);
}

}  // namespace zendrik
