#include "Platform/Foundation/QRV_StartHeap.h"

#include <gtest/gtest.h>

#include <malloc.h>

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

// The free space above the heap's top, which glibc keeps instead of returning it.
std::size_t aboveTheTop() {
    return mallinfo2().keepcost;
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
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// What a start does with its heap, in a child so that this process's allocator keeps its parameters. The
// child answers a line of findings.
std::string startInAChild() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        constexpr std::size_t kPadding = 8u << 20;
        // Made before the padding, so that it stands below the blocks and lets them return to the top.
        std::vector<void*> blocks;
        blocks.reserve(6 * 1024);
        std::string found = QRV_StartHeap_Begin(kPadding) ? "begun" : "not begun";
        if (found == "begun") {
            const std::uintptr_t grown = programBreak();
            if (aboveTheTop() < kPadding) found += " not grown";
            // A start's small blocks, 6 MiB of them: they come from the padding, whose whole huge-page
            // blocks are advised.
            for (int i = 0; i < 6 * 1024; ++i)
                blocks.push_back(std::malloc(1024));
            if (programBreak() != grown) found += " grew again";
            const auto last = reinterpret_cast<std::uintptr_t>(blocks.back());
            for (void* block : blocks)
                std::free(block);
            if (aboveTheTop() < kPadding / 2) found += " padding trimmed early";
            // Read after the release: what the reading allocates would stand above the blocks.
            if (mappingFlags(last).find(" hg") == std::string::npos) found += " not advised";
            if (QRV_StartHeap_Begin(kPadding)) found += " begun twice";
            QRV_StartHeap_End();
            // A large block released at the top: the heap is trimmed as glibc does by default again.
            void* const large = std::malloc(100 * 1024);
            asm volatile("" : : "r"(large) : "memory"); // kept, not left out with its release
            std::free(large);
            if (aboveTheTop() >= kPadding / 4) found += " not trimmed after the end";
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
