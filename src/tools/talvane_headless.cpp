// talvane-headless: the service without a window, driven by JSON lines on
// standard input and output.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "core/unique_fd.h"
#include "tools/headless_driver.h"

int main() {
    // A reader that goes away must not kill the driver mid-answer.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM, SIGHUP and SIGINT end the input like its end would: every run
    // stopped, the database closed, exit status 0. Blocked before any thread
    // starts, so every thread inherits the mask and only the descriptor sees
    // them (children start with an empty mask).
    sigset_t quit;
    sigemptyset(&quit);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&quit, signal);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    const talvane::UniqueFd quitFd(::signalfd(-1, &quit, SFD_CLOEXEC));
    return talvane::runHeadless(STDIN_FILENO, STDOUT_FILENO, quitFd.get());
}
