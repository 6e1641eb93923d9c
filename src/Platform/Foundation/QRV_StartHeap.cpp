#include "Platform/Foundation/QRV_StartHeap.h"

#include "Platform/Foundation/QRV_AddressSanitizer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// AddressSanitizer brings an allocator of its own: glibc's heap is not the program's.
#if defined(__GLIBC__) && !QRV_ADDRESS_SANITIZER
#define QRV_START_HEAP_GLIBC 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The block left at the growth's end, which keeps the released growth from the heap's top.
std::atomic<void*> g_holder{nullptr};

#ifdef QRV_START_HEAP_GLIBC
// Blocks below glibc's smallest mmap threshold, so that they come from the heap.
constexpr std::size_t kGrowthBlock = 64 * 1024;

// The huge page size the kernel would give an advised range, or 0 when it gives none.
std::size_t adviseableHugePageSize() {
    char mode[128] = {};
    FILE* enabled = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!enabled) return 0;
    const std::size_t read = std::fread(mode, 1, sizeof mode - 1, enabled);
    std::fclose(enabled);
    // "always [madvise] never": the bracketed mode is the current one.
    if (read == 0 || std::strstr(mode, "[never]")) return 0;
    unsigned long size = 0;
    if (FILE* pmd = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re")) {
        if (std::fscanf(pmd, "%lu", &size) != 1) size = 0;
        std::fclose(pmd);
    }
    const auto pageSize = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    return size > pageSize && (size & (size - 1)) == 0 ? size : 0;
}

std::uintptr_t programBreak() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}
#endif

} // namespace

bool QRV_StartHeap_Begin(std::size_t bytes) {
#ifdef QRV_START_HEAP_GLIBC
    const std::size_t huge = adviseableHugePageSize();
    if (huge == 0 || bytes < 2 * huge || bytes > std::size_t(256) << 20 || g_holder.load()) return false;
    // Blocks taken until the break has moved by `bytes`: released, all but the last, they make one free
    // chunk below it, from which the next allocations are carved (glibc's bins come before its top).
    const std::uintptr_t before = programBreak();
    // Enough blocks for the growth and the top it begins with, and no more: a heap whose break cannot move
    // (glibc then maps its growth elsewhere) would otherwise be given blocks until the array is full.
    void* blocks[(std::size_t(256) << 20) / kGrowthBlock + 64];
    const std::size_t most = bytes / kGrowthBlock + 64;
    std::size_t taken = 0;
    while (taken < most && programBreak() < before + bytes) {
        blocks[taken] = std::malloc(kGrowthBlock);
        if (!blocks[taken]) break;
        // The blocks are only released again: without this the compiler may leave out the pair.
        asm volatile("" : : "r"(blocks[taken]) : "memory");
        ++taken;
    }
    // A heap that cannot grow (its break blocked: glibc maps elsewhere) gives nothing to advise.
    if (taken < 2 || programBreak() < before + bytes) {
        while (taken > 0)
            std::free(blocks[--taken]);
        return false;
    }
    void* const holder = blocks[--taken];
    for (std::size_t i = 0; i < taken; ++i)
        std::free(blocks[i]);
    g_holder.store(holder);
    // The whole huge-page blocks between the old break and the holder: memory nobody but this loop was
    // given, now inside the one free chunk, clear of its header below the old break and of the holder's
    // header, where glibc notes the chunk's size.
    constexpr std::uintptr_t kClear = 64;
    const std::uintptr_t begin = (before + kClear + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(holder) - kClear) & ~(huge - 1);
    if (end <= begin) return false;
    // Taking and releasing the blocks wrote glibc's headers into a page of every 64 KiB, so each huge-page
    // block already has small pages, which a fault would keep adding to. Dropped (nothing in them is
    // used), the blocks start empty and fault in whole.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
    (void)bytes;
    return false;
#endif
}

void QRV_StartHeap_End() {
    std::free(g_holder.exchange(nullptr));
}
