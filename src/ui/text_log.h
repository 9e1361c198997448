#pragma once
// The text of a log pane, kept apart from its widget. Appends from any thread update the
// text before they return, in order, so a caller reads what a synchronous append would
// give; a widget catches up at display rate by asking for what changed since it last looked.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ui {

class TextLog {
  public:
    enum class Change { Append, Replace };
    using Listener = std::function<void(Change, std::string_view)>;

    void append(std::string_view text);
    void replace(std::string_view text);
    void clear() { replace({}); }
    std::string text() const;

    // Called inside the log's lock with each change, in order (headless output uses it).
    void setListener(Listener listener);

    // What a view must do to catch up from the generation and length it has shown.
    struct Delta {
        bool reset = false;  // the whole text was replaced: show `text` alone
        std::string text;    // text to add (or the whole text after a reset)
        uint64_t generation = 0;
        std::size_t length = 0;
    };
    Delta since(uint64_t generation, std::size_t length) const;

  private:
    mutable std::mutex lock_;
    std::string text_;
    uint64_t generation_ = 0;
    Listener listener_;
};

}  // namespace ui
