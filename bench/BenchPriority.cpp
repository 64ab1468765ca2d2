// Linked into every benchmark program: the work a program hands to background threads and then
// waits for (the word index warmed ahead, say) runs at normal priority, as in the test programs. At
// the lowest scheduling class, which the application gives it, a loaded machine can leave it
// waiting for minutes, and the benchmark with it; on a quiet machine both classes run alike.
#include "base/BackgroundPriority.h"

namespace {

const bool g_raised = [] {
    larkspan::setBackgroundPriority(QThread::NormalPriority);
    return true;
}();

} // namespace
