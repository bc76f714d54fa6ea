#include "engine/system/standardstreams.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

bool closedAtStart[3] = { false, false, false };

} // namespace

void openClosedStandardStreams()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        closedAtStart[fd] = true;
        // The lowest free descriptor is this one, the lower ones being open now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool standardStreamWasClosed(int fd)
{
    return fd >= 0 && fd < 3 && closedAtStart[fd];
}
