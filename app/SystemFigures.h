// Figures about the computer that the about window shows, read from the kernel
// and the processor. The window formats the numbers by the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "<system name>  (<major>.<minor>.<build>)" for the running kernel, for
// example "Linux  (6.1.0)".
std::string OperatingSystemText();

// The same from a system name and a kernel release such as "6.1.0-18-amd64":
// the first three numbers of the release; numbers it lacks are 0.
std::string OperatingSystemText(std::string_view systemName, std::string_view release);

struct TMemoryStatus {
    std::uint64_t TotalBytes = 0;  // installed physical memory
    unsigned LoadPercent = 0;      // share of it in use
};

TMemoryStatus QueryMemoryStatus();

// Per cent of the memory in use (all but the available part), rounded.
unsigned MemoryLoadPercent(std::uint64_t totalBytes, std::uint64_t availableBytes);

// The processor's type number (8664 for a 64-bit x86 processor; 386, 486 or
// 586 by family for a 32-bit one) and its revision (model * 256 + stepping).
// Both are 0 on processors without these identification numbers.
struct TProcessorId {
    unsigned Type = 0;
    unsigned Revision = 0;
};

TProcessorId QueryProcessorId();

// "<type>  Rev. <revision>".
std::string ProcessorText(const TProcessorId& id);

// The processor clock in MHz: time-stamp counter ticks over half a second
// divided by the microseconds that really passed. Blocks for about 510 ms.
// 0 on processors without a time-stamp counter.
double MeasureProcessorMHz();
