#pragma once
// The program's icon, drawn at run time rather than shipped as a resource: a green board with
// an edge connector and a chip marked with a Z (the same picture as the Qt build's).
struct HICON__;

namespace ui::win32 {

// An icon of size × size pixels with an alpha channel; created once per size and kept.
HICON__* applicationIcon(int size);

}  // namespace ui::win32
