// One End of a table lock in a few thousand gives the lock back (or flushes)
// at once instead of lazily, so that waiting programs get in. Tests that must
// know when a table's pages reach the disk switch this off for the process.
#pragma once

namespace tdb_early_release {

bool Enabled();
void SetEnabled(bool Value);

} // namespace tdb_early_release
