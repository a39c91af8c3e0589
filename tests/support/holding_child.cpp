/*
 * Forks a child that opens the named mutex, writes one byte to a pipe saying whether it owns it,
 * then pauses until killed. The parent blocks on that byte, and Kill sends SIGKILL and reaps the
 * child.
 */
#include "support/holding_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/named_mutex.h"

namespace xel2::testing {

HoldingChild::HoldingChild(const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    const platform::NamedMutex mutex(name);
    const char answer = mutex.Owned() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  owned_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

void HoldingChild::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace xel2::testing
