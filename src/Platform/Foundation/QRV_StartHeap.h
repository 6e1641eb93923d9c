// The start's heap on transparent huge pages.
//
// A start to the first paint touches a few megabytes of fresh heap, each 4 KiB page a fault of its own; on
// a virtual machine a fault is dear, and these were several per cent of the start. The main heap is grown
// ahead once, before any thread, and its whole 2 MiB blocks are advised to the kernel as huge pages
// (madvise mode of transparent huge pages), so that one fault takes the place of 512. glibc's allocation
// parameters stay as they are: the growth is released below a small block left at its end, so the start's
// allocations are carved from it; once the main window is drawn that block goes too, and the heap's top
// is trimmed as usual.
#pragma once

#include <cstddef>

// Grows the main heap by about `bytes` and advises the growth's whole huge-page blocks. Answers whether it
// advised any: not under a sanitizer's allocator (which has no glibc heap), nor when the kernel's
// transparent huge pages are off or missing. Call it first in `main`, before any thread allocates.
bool QRV_StartHeap_Begin(std::size_t bytes);

// The start is over: the block that held the growth below the heap's top is released, and with it what the
// start left unused of the growth at the next trim. Nothing without a beginning; a second call does nothing
// either.
void QRV_StartHeap_End();

// The growth a start is given: more than the heap a start to the first paint touches.
inline constexpr std::size_t QRV_StartHeap_ApplicationBytes = 8u << 20;
