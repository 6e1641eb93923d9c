// The main window's first paint as a moment other threads can wait for: what a start does in the
// background and nobody sees (asking servers on the internet) waits until the user sees the window,
// so that its libraries and its work do not delay the paint.
//
// Nothing waits unless the program said that a window is coming (QRV_Framework_FirstPaint_Expect, before
// its threads start); it says QRV_Framework_FirstPaint_Done once the window was drawn or once it knows
// that none will be. A window that is never drawn (hidden, never shown) holds nobody past the deadline.
#pragma once

// A main window is coming: waits end at its first paint, or deadlineMs from now at the latest.
void QRV_Framework_FirstPaint_Expect(int deadlineMs);
// The application's deadline: a start slower than this (a sanitized build on a busy machine) lets its
// background work begin before the paint.
inline constexpr int QRV_Framework_FirstPaint_ApplicationDeadlineMs = 3000;
// The window was drawn, or there is none to draw: waits end, now and for the rest of the process, and the
// start's heap growth is handed back (QRV_StartHeap_End).
void QRV_Framework_FirstPaint_Done();
// Returns once the first paint is done (at once when none is expected). For worker threads only: the
// main thread draws the window.
void QRV_Framework_FirstPaint_Wait();
