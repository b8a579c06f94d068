/*
 * Process-wide switch read by Enabled and changed by SetEnabled; it starts on, and its relaxed
 * loads and stores order no other memory.
 */
#include "engine/storage/TdbEarlyRelease.h"

#include <atomic>

namespace tdb_early_release {

namespace {
std::atomic<bool> GEnabled{true};
} // namespace

bool Enabled() { return GEnabled.load(std::memory_order_relaxed); }

void SetEnabled(bool Value) { GEnabled.store(Value, std::memory_order_relaxed); }

} // namespace tdb_early_release
