#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace orvalin::platform {

void fil_d_arriere_plan() {
  // On Linux a thread has a niceness of its own, set through its thread id.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, 19);
}

}  // namespace orvalin::platform
