#pragma once

#include <QThread>

namespace larkspan {

// The priority of the threads that prepare caches in the background (the word index warmed after
// start): the lowest scheduling class by default, so that they use only a processor nothing else
// wants and never slow start-up or a request.
QThread::Priority backgroundPriority();

// Test programs raise it: among the load of the tests running beside them, work of the lowest class
// can wait for minutes, and the test that waits for it with it. Applies to the pools made after the
// call.
void setBackgroundPriority(QThread::Priority priority);

} // namespace larkspan
