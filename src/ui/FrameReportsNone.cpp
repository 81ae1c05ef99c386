// Windowing systems without reports of frames: OnceFramed waits for the first
// expose.
#include "ui/FrameWatch.h"

bool WatchFrameReports(QWidget&, Framed&) {
    return false;
}
