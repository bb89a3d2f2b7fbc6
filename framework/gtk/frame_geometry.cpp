#include "framework/gtk/frame_geometry.hpp"

namespace ovela::fw::gtk {

FrameExtents frame_extents(GdkWindow* window) {
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    FrameExtents extents;
    if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type,
                          &format, &length, &data))
        return extents;
    // Four items of 32 bits are asked for by their size on the wire; they come as longs. The
    // property is in device pixels.
    if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
        const long* sides = reinterpret_cast<const long*>(data);
        const int scale = gdk_window_get_scale_factor(window);
        extents.left = static_cast<int>(sides[0] / scale);
        extents.right = static_cast<int>(sides[1] / scale);
        extents.top = static_cast<int>(sides[2] / scale);
        extents.bottom = static_cast<int>(sides[3] / scale);
    }
    g_free(data);
    return extents;
}

GdkPoint centred_frame_origin(const GdkRectangle& area, int width, int height,
                              const FrameExtents& frame) {
    const int outer_width = width + frame.left + frame.right;
    const int outer_height = height + frame.top + frame.bottom;
    return GdkPoint{area.x + (area.width - outer_width) / 2,
                    area.y + (area.height - outer_height) / 2};
}

}  // namespace ovela::fw::gtk
