#!/usr/bin/env python3
"""Clicks into a program's window on the X display named by $DISPLAY the way a user's mouse does (the XTEST
extension moves the pointer and presses its left button), for tests that run a program on an X server of
their own.

Usage: xclick.py PID X Y
       xclick.py WINDOW X Y
Clicks at (X, Y), in pixels from the top-left corner of the largest mapped top-level window whose
_NET_WM_PID is PID (0: of any program), or of the window whose id (0x...) is WINDOW. Exit status: 0
clicked, 1 no such window, 2 the display or XTEST is missing.
"""
import ctypes
import re
import subprocess
import sys


def windows_of(pid):
    """(width, height, x, y) of each mapped top-level window of the process, from xwininfo and xprop."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in tree.splitlines():
        match = re.match(r"\s*(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", line + " ")
        if not match:
            continue
        window = match.group(1)
        owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True).stdout
        if not re.search(r"=\s*%s\s*$" % (str(pid) if pid else r"\d+"), owner):
            continue
        state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "IsViewable" not in state:
            continue
        found.append(tuple(int(match.group(i)) for i in range(2, 6)))
    return found


def window_by_id(window):
    """(width, height, x, y) of the mapped window of that id, as a list of one (none when unmapped)."""
    state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    if "IsViewable" not in state:
        return []
    number = lambda label: int(re.search(label + r":\s+(-?\d+)", state).group(1))
    return [(number("Width"), number("Height"), number("Absolute upper-left X"), number("Absolute upper-left Y"))]


def main():
    target, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    try:
        xlib = ctypes.CDLL("libX11.so.6")
        xtest = ctypes.CDLL("libXtst.so.6")
    except OSError:
        return 2
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = xlib.XOpenDisplay(None)
    if not display:
        return 2
    windows = window_by_id(target) if target.startswith("0x") else windows_of(int(target))
    if not windows:
        xlib.XCloseDisplay(display)
        return 1
    width, height, left, top = max(windows, key=lambda w: w[0] * w[1])
    xtest.XTestFakeMotionEvent(display, -1, left + x, top + y, 0)
    xlib.XSync(display, 0)
    xtest.XTestFakeButtonEvent(display, 1, 1, 50)
    xtest.XTestFakeButtonEvent(display, 1, 0, 50)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
