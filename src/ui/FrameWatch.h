#pragma once

#include <QMargins>

#include <functional>

class QWidget;

// What to do once a window is framed, given the extents of its frame.
using Framed = std::function<void(QMargins extents)>;

// Calls `framed` once, when the window manager has framed `window` after it
// was shown (call it right after showing), with the extents of that frame:
// where the windowing system reports frames (X11's _NET_FRAME_EXTENTS), as
// soon as the report comes, however late a busy machine brings it, with the
// extents read from it; elsewhere when the window is first exposed, with the
// frame Qt knows. Only then can a program place a window by its frame. Never
// waits for a time.
void OnceFramed(QWidget& window, Framed framed);

// The windowing system's side of OnceFramed, one file per system chosen by
// the build (FrameReportsX11.cpp, FrameReportsNone.cpp): starts waiting for
// the system's report of `window`'s frame and returns true, or returns false
// when the running platform reports no frames.
bool WatchFrameReports(QWidget& window, Framed& framed);
