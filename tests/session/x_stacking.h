#pragma once
// The X server's view of the stacking (Xlib kept out of the Qt sources of the tests, whose
// headers collide with its macros).
#include <memory>

class XStacking {
  public:
    XStacking();
    ~XStacking();
    bool ok() const;
    // Position of the window's top-level ancestor (the window manager's frame where it has
    // one) among the root's children: higher is nearer the top.
    int level(unsigned long window) const;
    // Whether the window names a window it belongs to (WM_TRANSIENT_FOR).
    bool transientFor(unsigned long window) const;

  private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};
