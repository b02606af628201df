#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadPriority {

namespace {

constexpr int leastNice = 19;
constexpr int displayCores = 2;

pid_t thisThread() {
    return pid_t(syscall(SYS_gettid));
}

}  // namespace

long threadId() {
    return long(thisThread());
}

Level makeIdle(long threadId) {
    // Linux keeps the policy per thread, named by its thread id.
    const sched_param none{};
    if (sched_setscheduler(pid_t(threadId), SCHED_IDLE, &none) == 0)
        return Level::idle;
    // A kernel without the class (or a sandbox that refuses it): the next
    // best is the least priority a normal thread can have.
    if (setpriority(PRIO_PROCESS, id_t(threadId), leastNice) == 0)
        return Level::lowered;
    return Level::normal;
}

Level becomeIdle() {
    makeIdle(threadId());
    return current();
}

Level current() {
    if (sched_getscheduler(0) == SCHED_IDLE)
        return Level::idle;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thisThread()));
    return errno == 0 && nice > 0 ? Level::lowered : Level::normal;
}

int idleWorkersFor(int cores) {
    return std::max(1, cores - displayCores);
}

int idleWorkers() {
    return idleWorkersFor(int(std::thread::hardware_concurrency()));
}

}  // namespace ThreadPriority
