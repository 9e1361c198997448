#pragma once
// The one way to reach the window thread. Worker and board threads never touch a dialog
// directly; they run a piece of code here, which waits until the window thread has run it.
#include <chrono>
#include <functional>

namespace ui {

// The calling thread becomes the window thread (the thread that owns the Qt application).
void setWindowThreadToCurrent();
bool onWindowThread();

// Runs fn on the window thread: directly when already there, otherwise as a synchronous
// call that returns when fn has run. The window thread must never wait for the caller.
void runOnWindowThread(const std::function<void()>& fn);

// Queues fn for the window thread and returns at once.
void postToWindowThread(std::function<void()> fn);

// Window thread only: keeps serving events (and so every synchronous call) until done()
// holds or the time limit passes. Returns done().
bool waitPumping(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds::max());

}  // namespace ui
