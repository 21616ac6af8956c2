/*
 * Closes and replaces the descriptor a UniqueFd holds, and wraps both ends of a new pipe so each
 * closes by itself.
 */
#include "core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.h"

namespace talvane {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<PipeFds> openPipe(int flags) {
    int fds[2];
    if (::pipe2(fds, flags) != 0) return fail(ErrorKind::System, systemErrorText("pipe", errno));
    return PipeFds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace talvane
