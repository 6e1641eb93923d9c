// The start's heap on transparent huge pages.
//
// A start to the first paint touches a few megabytes of fresh heap, each 4 KiB page a fault of its own; on
// a virtual machine a fault is dear, and these were several per cent of the start. The main heap is grown
// ahead once, before any thread, and its whole 2 MiB blocks are advised to the kernel as huge pages
// (madvise mode of transparent huge pages), so that one fault takes the place of 512. Once the main
// window is drawn, the heap keeps and trims its top as glibc does by default again.
#pragma once

#include <cstddef>

// Grows the main heap by `bytes` (kept above its top until the end below) and advises the growth's whole
// huge-page blocks. Answers whether it advised any: not under a sanitizer's allocator (which has no glibc
// heap), nor when the kernel's transparent huge pages are off or missing. Call it first in `main`, before
// any thread allocates: it changes glibc's allocation parameters for the process (mallopt(3)), and with
// them glibc no longer moves its mmap threshold by itself.
bool QRV_StartHeap_Begin(std::size_t bytes);

// The start is over: the heap's top is trimmed to glibc's default padding again at its next trim. Nothing
// without a beginning; a second call does nothing either.
void QRV_StartHeap_End();

// The padding a start is given: enough for the heap a start to the first paint touches.
inline constexpr std::size_t QRV_StartHeap_ApplicationBytes = 8u << 20;
