#pragma once
// Where the window manager's frame of a window is, and where it has to go to be centred. The
// frame's size is not the window's: the window manager adds a title bar and borders, and removes
// them in full screen and (partly) when maximised.
#include <gtk/gtk.h>

namespace ovela::fw::gtk {

// Widths of the frame on each side, in logical units.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame the window manager draws around window now, as it announces it; all zero when it
// draws none or announces nothing (no window manager, or a window system without that notion).
FrameExtents frame_extents(GdkWindow* window);

// The top-left corner of a frame around an inner size of width x height that centres the frame
// on area.
GdkPoint centred_frame_origin(const GdkRectangle& area, int width, int height,
                              const FrameExtents& frame);

}  // namespace ovela::fw::gtk
