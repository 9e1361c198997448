#pragma once
// A benchmark's figures should not drown in a run's log: while a QuietStdout lives, standard
// output goes to /dev/null, as "zorvanetp --headless ... >/dev/null" would send it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

class QuietStdout {
  public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

  private:
    int saved_ = -1;
};
