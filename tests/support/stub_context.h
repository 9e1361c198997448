#pragma once
// A test context over a fake board, for tests that open one test's windows or call its
// helpers without a session around them. Its notices are counted, not shown.
#include <string>
#include <vector>

#include "boardtests/test_context.h"
#include "fake_board.h"

namespace stub_detail {
struct BoardHolder {
    FakeBoard fakeBoard;
};
}  // namespace stub_detail

class StubContext : private stub_detail::BoardHolder, public TestContext {
  public:
    StubContext() : TestContext(fakeBoard) {}
    FakeBoard& fake() { return fakeBoard; }
    void showNotice(const std::string&, const std::string&) override { ++notices; }
    void noteForOperator(const std::string& text) override { notes.push_back(text); }
    int notices = 0;
    std::vector<std::string> notes;
};
