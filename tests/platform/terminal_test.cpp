#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// A terminal that takes nothing (a non-blocking descriptor that stays full)
// must not hang the program, its exit path least of all: the write gives up
// after a bounded number of waits.
TEST(TerminalOutput, AWriteThatIsNeverTakenGivesUp) {
  const auto writeIntoAFullPipe = [] {
    int fds[2];
    if (pipe(fds) != 0) _exit(2);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    const std::string block(65536, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    dup2(fds[1], STDOUT_FILENO);
    alarm(30);  // far beyond the bound: only a write that never gives up meets it
    WriteToOutput(block.data(), block.size());
    _exit(0);
  };
  EXPECT_EXIT(writeIntoAFullPipe(), testing::ExitedWithCode(0), "");
}

}  // namespace
