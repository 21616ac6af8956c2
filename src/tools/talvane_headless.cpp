// talvane-headless: the service without a window, driven by JSON lines on
// standard input and output.
#include <unistd.h>

#include <csignal>

#include "tools/headless_driver.h"

int main() {
    // A reader that goes away must not kill the driver mid-answer.
    std::signal(SIGPIPE, SIG_IGN);
    return talvane::runHeadless(STDIN_FILENO, STDOUT_FILENO);
}
