/*
 * Asks the X server how high a window stands in the stack and whether it names an owner. The
 * object holds its own connection from construction to destruction, and ok() has to be true before
 * either query is made.
 */
#include "session/x_stacking.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct XStacking::Connection {
    Display* display = nullptr;
};

namespace {
// Climbs from parent to parent until the next one is the root. If a query fails, the window
// reached so far is the answer.
Window topLevelOf(Display* display, Window w) {
    while (true) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n)) return w;
        // Xlib allocates the child list on each query, and the caller has to free it.
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}
}  // namespace

XStacking::XStacking() : c_(std::make_unique<Connection>()) { c_->display = XOpenDisplay(nullptr); }

XStacking::~XStacking() {
    if (c_->display) XCloseDisplay(c_->display);
}

bool XStacking::ok() const { return c_->display != nullptr; }

int XStacking::level(unsigned long window) const {
    XSync(c_->display, False);
    Window top = topLevelOf(c_->display, window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // Stays -1 if the query fails or the window is not among the root's children.
    int level = -1;
    // The root's children come bottom first.
    if (XQueryTree(c_->display, DefaultRootWindow(c_->display), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i)
            if (children[i] == top) level = static_cast<int>(i);
        XFree(children);
    }
    return level;
}

bool XStacking::transientFor(unsigned long window) const {
    Window owner = 0;
    return XGetTransientForHint(c_->display, window, &owner) && owner != 0;
}
