/*
 * Reads figures about the computer from Linux and the x86 processor. uname gives the kernel
 * release, and sysinfo with /proc/meminfo gives the memory. CPUID leaf 1 gives the family, model
 * and stepping, and the time-stamp counter is timed against the steady clock. The text and
 * percentage helpers take plain numbers, apart from the queries. Non-x86 builds get zeros for the
 * processor.
 */
#include "app/SystemFigures.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define LEXORDA_X86 1
#endif

namespace {

// The kB value of one "Key: value kB" line of /proc/meminfo, or 0.
std::uint64_t MemInfoKilobytes(const std::string& key) {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        // The key is matched with its colon, so a longer key that only starts with it does not
        // match; strtoull skips the blanks and stops at " kB".
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return 0;
}

}  // namespace

std::string OperatingSystemText(std::string_view systemName, std::string_view release) {
    unsigned numbers[3] = {0, 0, 0};
    std::size_t pos = 0;
    // For "6.1.0-18-amd64" the loop reads 6, 1 and 0 and stops at '-'; for "5.15" the third number
    // stays 0.
    for (unsigned& number : numbers) {
        if (pos >= release.size() || release[pos] < '0' || release[pos] > '9')
            break;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9')
            number = number * 10 + static_cast<unsigned>(release[pos++] - '0');
        if (pos >= release.size() || release[pos] != '.')
            break;
        ++pos;
    }
    std::ostringstream text;
    text << systemName << "  (" << numbers[0] << '.' << numbers[1] << '.' << numbers[2] << ')';
    return text.str();
}

std::string OperatingSystemText() {
    utsname names{};
    if (uname(&names) != 0)
        return std::string();
    return OperatingSystemText(names.sysname, names.release);
}

unsigned MemoryLoadPercent(std::uint64_t totalBytes, std::uint64_t availableBytes) {
    // Available memory at or above the total reads as 0%, so the subtraction cannot wrap.
    if (totalBytes == 0 || availableBytes >= totalBytes)
        return 0;
    const std::uint64_t used = totalBytes - availableBytes;
    // Adding half the total rounds to the nearest: 3 of 8 bytes used gives (300 + 4) / 8 = 38.
    return static_cast<unsigned>((used * 100 + totalBytes / 2) / totalBytes);
}

TMemoryStatus QueryMemoryStatus() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return TMemoryStatus();
    TMemoryStatus status;
    status.TotalBytes = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    // Memory the kernel can hand out without swapping counts as not in use,
    // page cache included; older kernels lack the figure, then free and
    // buffer memory stand in for it.
    std::uint64_t available = MemInfoKilobytes("MemAvailable") * 1024;
    if (available == 0)
        available = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    status.LoadPercent = MemoryLoadPercent(status.TotalBytes, available);
    return status;
}

TProcessorId QueryProcessorId() {
    TProcessorId id;
#ifdef LEXORDA_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return id;
    const unsigned stepping = eax & 0xF;
    unsigned family = (eax >> 8) & 0xF;
    unsigned model = (eax >> 4) & 0xF;
    // Family 15 adds the extended family, and from family 6 the extended model gives the model's
    // upper four bits: eax 0x000906EA gives family 6, model 0x9E, stepping 10, so Revision 0x9E0A.
    if (family == 0xF)
        family += (eax >> 20) & 0xFF;
    if (family >= 6)
        model += ((eax >> 16) & 0xF) << 4;
#if defined(__x86_64__)
    id.Type = 8664;
#else
    id.Type = family <= 3 ? 386 : family == 4 ? 486 : 586;
#endif
    id.Revision = (model << 8) | stepping;
#endif
    return id;
}

std::string ProcessorText(const TProcessorId& id) {
    return std::to_string(id.Type) + "  Rev. " + std::to_string(id.Revision);
}

double MeasureProcessorMHz() {
#ifdef LEXORDA_X86
    using namespace std::chrono;
    // Start on a fresh time slice.
    std::this_thread::sleep_for(milliseconds(10));
    const auto start = steady_clock::now();
    const std::uint64_t startTicks = __rdtsc();
    std::this_thread::sleep_for(milliseconds(500));
    const std::uint64_t endTicks = __rdtsc();
    const auto end = steady_clock::now();
    // Dividing by the time that really passed, not the 500 ms asked for, keeps
    // a late wake-up from raising the figure.
    const double microseconds = duration<double, std::micro>(end - start).count();
    // Ticks per microsecond equal MHz: 1,500,000,000 ticks over 500,000 µs give 3000.
    return microseconds > 0 ? static_cast<double>(endTicks - startTicks) / microseconds : 0.0;
#else
    return 0.0;
#endif
}
