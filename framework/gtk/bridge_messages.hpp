#pragma once
// The user messages of the command bridge between the web-process extension and the UI process.
//   CALL_MESSAGE, page to view, "(ssmay)": the calling document's address, the call's JSON text,
//     and a long "data" string argument carried beside it; the reply's parameters are the
//     answer's JSON text, "s".
//   EVENT_MESSAGE, view to page, "s": an event delivery's JSON text, for the main frame's page.
namespace ovela::fw::gtk {
inline constexpr const char* CALL_MESSAGE = "ovela-shell.call";
inline constexpr const char* EVENT_MESSAGE = "ovela-shell.event";
// The extension's file, in this folder next to the program or one of its parents.
inline constexpr const char* WEB_EXTENSION_FOLDER = "web-extensions";
inline constexpr const char* WEB_EXTENSION_FILE = "libovela-web-extension.so";
}  // namespace ovela::fw::gtk
