#pragma once
// The layer's own handler for dropped files. Left to itself, the web engine loads a file dropped
// on a page that does not take it in place of that page; with this handler the layer takes every
// drop that carries a list of files (or other addresses) from outside the view, so the web view
// never sees it. Drags within the page, and drops of text, stay the page's.
#include <webkit2/webkit2.h>

namespace ovela::fw::gtk {

// Main thread; for the life of view.
void take_file_drops(WebKitWebView* view);

}  // namespace ovela::fw::gtk
