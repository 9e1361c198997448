#pragma once

class Session;

// The worker thread's procedure: waits for runEvent, performs one run, and ends on quitEvent
// (only while idle) or after an internal error.
void TestRunner(Session& session);
