#include "ui/window_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <thread>

namespace ui {

namespace {
std::atomic<QThread*> windowThread{nullptr};
QObject* windowContext() {
    // The application object lives on the window thread, so queued calls on it run there.
    return QCoreApplication::instance();
}
}  // namespace

void setWindowThreadToCurrent() { windowThread = QThread::currentThread(); }

bool onWindowThread() {
    QThread* t = windowThread.load();
    return t == nullptr || t == QThread::currentThread();
}

void runOnWindowThread(const std::function<void()>& fn) {
    if (onWindowThread() || windowContext() == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        windowContext(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void postToWindowThread(std::function<void()> fn) {
    if (windowContext() == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(windowContext(), std::move(fn), Qt::QueuedConnection);
}

bool waitPumping(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (limit != std::chrono::milliseconds::max() &&
            std::chrono::steady_clock::now() - start >= limit)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ui
