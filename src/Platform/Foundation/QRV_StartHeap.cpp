#include "Platform/Foundation/QRV_StartHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// AddressSanitizer brings an allocator of its own: glibc's heap, and its parameters, are not the program's.
#if defined(__SANITIZE_ADDRESS__)
#define QRV_START_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRV_START_HEAP_SANITIZED 1
#endif
#endif

#if defined(__GLIBC__) && !defined(QRV_START_HEAP_SANITIZED)
#define QRV_START_HEAP_GLIBC 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_begun{false};

#ifdef QRV_START_HEAP_GLIBC
// glibc's default padding above the heap's top (mallopt(3), M_TOP_PAD).
constexpr int kDefaultTopPad = 128 * 1024;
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
    if (huge == 0 || bytes < 2 * huge || bytes > std::size_t(1) << 30) return false;
    if (g_begun.exchange(true)) return false;
    if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1) {
        g_begun.store(false);
        return false;
    }
    // The heap grows when a request does not fit above its top; with the padding it grows by `bytes` more,
    // which the blocks' release leaves above the top instead of trimming it.
    const std::uintptr_t before = programBreak();
    void* blocks[64];
    std::size_t taken = 0;
    while (taken < std::size(blocks) && programBreak() == before) {
        blocks[taken] = std::malloc(kGrowthBlock);
        if (!blocks[taken]) break;
        // The blocks are only freed again: without this the compiler may leave out the pair.
        asm volatile("" : : "r"(blocks[taken]) : "memory");
        ++taken;
    }
    while (taken > 0)
        std::free(blocks[--taken]);
    const std::uintptr_t begin = (before + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = programBreak() & ~(huge - 1);
    return end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
    (void)bytes;
    return false;
#endif
}

void QRV_StartHeap_End() {
    if (!g_begun.exchange(false)) return;
#ifdef QRV_START_HEAP_GLIBC
    mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}
