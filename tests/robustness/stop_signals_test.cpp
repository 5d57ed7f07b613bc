// The signal a run is told it was stopped by: each stop signal sent by another process is
// itself, and a SIGPIPE that the kernel raises for one of the program's own writes (its
// terminal gone) is a hang-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "console/terminal_signals.h"

namespace varnolik {
namespace {

// In a child: the handlers stay in place for the rest of a process.
int stopSignalAfter(const std::function<void()>& provoke) {
    int report[2];
    if (pipe(report) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        terminal_signals::SignalHandlers handlers;
        handlers.install();
        provoke();
        int got = terminal_signals::stopSignal;
        _exit(write(report[1], &got, sizeof got) == sizeof got ? 0 : 1);
    }
    close(report[1]);
    int got = -1;
    if (read(report[0], &got, sizeof got) != sizeof got) got = -1;
    close(report[0]);
    waitpid(child, nullptr, 0);
    return got;
}

void sentByAnotherProcess(int signalNumber) {
    pid_t self = getpid();
    pid_t sender = fork();
    if (sender == 0) _exit(kill(self, signalNumber) == 0 ? 0 : 1);
    // The signal is handled before waitpid returns here.
    waitpid(sender, nullptr, 0);
}

TEST(StopSignals, EachSentFromOutsideIsItself) {
    for (int signalNumber : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGPWR, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signalNumber));
        EXPECT_EQ(stopSignalAfter([signalNumber] { sentByAnotherProcess(signalNumber); }), signalNumber);
    }
}

TEST(StopSignals, APipeBrokenUnderOurOwnWriteIsAHangUp) {
    EXPECT_EQ(stopSignalAfter([] {
                  int fds[2];
                  if (pipe(fds) != 0) return;
                  close(fds[0]);
                  char byte = 0;
                  (void)!write(fds[1], &byte, 1);
              }),
              SIGHUP);
}

TEST(StopSignals, TheFirstOneCounts) {
    EXPECT_EQ(stopSignalAfter([] {
                  sentByAnotherProcess(SIGUSR1);
                  sentByAnotherProcess(SIGTERM);
              }),
              SIGUSR1);
}

}  // namespace
}  // namespace varnolik
