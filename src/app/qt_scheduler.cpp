/*
 * Runs tasks on Qt's event loop, on a thread pool or on named serial queues. Delayed tasks take
 * two hops: postMain brings them to the GUI thread, where a timer is started that runs them unless
 * they were cancelled. The constructor remembers its own thread as the main one, so isMainThread
 * depends on where the object was made.
 */
#include "app/qt_scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace zendrik::app {

QtScheduler::QtScheduler(unsigned backgroundThreads)
    : mainThread_(std::this_thread::get_id()),
      pool_(std::make_unique<ThreadPool>("zendrik.ocr", backgroundThreads)) {}

QtScheduler::~QtScheduler() {
    serial_.reset();
    pool_.reset();
}

void QtScheduler::postMain(Task task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Queued even when called on the GUI thread, so the task never runs inside the caller. Without
    // an application the task is dropped.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

WorkItemPtr QtScheduler::postMainAfter(Seconds delay, Task task) {
    auto item = std::make_shared<WorkItem>();
    // Rounded to whole milliseconds, none below zero: 0.0156 s gives 16, -1 s gives 0.
    const int ms = std::max(0, static_cast<int>(std::lround(delay.count() * 1000)));
    // A timer needs a thread with an event loop, hence the hop; the delay counts from when the GUI
    // thread gets to it.
    postMain([item, ms, task = std::move(task)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(),
                           [item, task = std::move(task)] {
                               if (!item->isCancelled()) task();
                           });
    });
    return item;
}

void QtScheduler::postBackground(Task task) {
    pool_->post(std::move(task));
}

void QtScheduler::postSerial(std::string_view queue, Task task) {
    serial_->post(queue, std::move(task));
}

double QtScheduler::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool QtScheduler::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

}  // namespace zendrik::app
