#include "Platform/Foundation/QRV_AddressSanitizer.h"
#include "Platform/Foundation/QRV_StartHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::uintptr_t programBreak() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when none holds it).
std::string mappingFlags(std::uintptr_t address) {
    FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return {};
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long begin = 0, end = 0;
        // A mapping's line begins with its range; its fields' lines with a name.
        if (std::sscanf(line, "%lx-%lx ", &begin, &end) == 2)
            inside = address >= begin && address < end;
        else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(smaps);
    return flags;
}

bool hugePagesOffered() {
    FILE* enabled = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!enabled) return false;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, enabled) != nullptr;
    std::fclose(enabled);
    return read && !std::strstr(mode, "[never]");
}

bool sanitizedAllocator() {
    return QRV_ADDRESS_SANITIZER;
}

// What a start does with its heap, in a child so that this process's heap stays as it is. The child
// answers a line of findings.
std::string startInAChild() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        constexpr std::size_t kGrowth = 8u << 20;
        // Made before the growth, so that it stands below the blocks.
        std::vector<void*> blocks;
        blocks.reserve(6 * 1024);
        const std::uintptr_t before = programBreak();
        std::string found = QRV_StartHeap_Begin(kGrowth) ? "begun" : "not begun";
        if (found == "begun") {
            const std::uintptr_t grown = programBreak();
            if (grown < before + kGrowth) found += " not grown";
            // A start's small blocks, 6 MiB of them: they are carved from the growth, whose whole
            // huge-page blocks are advised.
            for (int i = 0; i < 6 * 1024; ++i)
                blocks.push_back(std::malloc(1024));
            if (programBreak() != grown) found += " grew again";
            const auto last = reinterpret_cast<std::uintptr_t>(blocks.back());
            if (last < before || last >= grown) found += " not from the growth";
            for (void* block : blocks)
                std::free(block);
            if (programBreak() != grown) found += " trimmed before the end";
            // Read after the release: what the reading allocates would stand among the blocks.
            if (mappingFlags(last).find(" hg") == std::string::npos) found += " not advised";
            if (QRV_StartHeap_Begin(kGrowth)) found += " begun twice";
            QRV_StartHeap_End();
            // What the start left unused of the growth is trimmed as glibc trims its top.
            if (programBreak() >= grown - kGrowth / 2) found += " not trimmed after the end";
            // glibc's parameters are its own: a released mapped block (larger than the growth) raises its
            // mmap threshold, and the next block of that size comes from the heap.
            void* mapped = std::malloc(2 * kGrowth);
            asm volatile("" : : "r"(mapped) : "memory");
            std::free(mapped);
            mapped = std::malloc(2 * kGrowth);
            asm volatile("" : : "r"(mapped) : "memory");
            if (reinterpret_cast<std::uintptr_t>(mapped) >= programBreak()) found += " threshold fixed";
            std::free(mapped);
        }
        (void)::write(pipeFds[1], found.data(), found.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return "no child";
    }
    std::string answer;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (the child failed)";
    return answer;
}

TEST(QRV_StartHeap, TheHeapAStartTouchesIsAdvisedAsHugePagesUntilItsEnd) {
    const std::string found = startInAChild();
    if (sanitizedAllocator() || !hugePagesOffered())
        EXPECT_EQ(found, "not begun") << "the sanitizer's allocator, or a kernel without huge pages";
    else
        EXPECT_EQ(found, "begun");
}

} // namespace
