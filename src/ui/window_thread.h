#pragma once
// The one way to reach the window thread. Worker and board threads never touch a dialog
// directly; they run a piece of code there, through the current backend, which waits until
// the window thread has run it.
#include <chrono>
#include <functional>

namespace ui {

// The calling thread becomes the window thread (the thread that runs the dialogs).
void setWindowThreadToCurrent();
// True on the window thread, and anywhere while no thread has been made the window thread.
bool onWindowThread();

// Runs fn on the window thread: directly when already there (or while there is none),
// otherwise as a synchronous call that returns when fn has run. The window thread must
// never wait for the caller.
void runOnWindowThread(const std::function<void()>& fn);

// Queues fn for the window thread and returns at once. While there is no window thread, fn
// runs at once on the caller.
void postToWindowThread(std::function<void()> fn);

// Window thread: queues fn for the window thread once `delay` has passed (at once on a
// backend that keeps no timers).
void postToWindowThreadAfter(std::chrono::milliseconds delay, std::function<void()> fn);
// How long the windows' display frame lasts; zero while no window is shown on a screen.
std::chrono::milliseconds displayFrame();
// Whether postToWindowThreadAfter waits out its delay on this backend.
bool delaysPosts();

// Window thread only: keeps serving calls (and window events) until done() holds or the time
// limit passes. Returns done(). done() is looked at whenever a call has been served or
// wakeWindowThread() has been called: whoever changes what a wait waits for calls it.
bool waitPumping(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// Any thread: something a waitPumping() may be waiting for has changed.
void wakeWindowThread();

}  // namespace ui
