// Reserved address space: private anonymous mappings that are reserved
// without access rights and made usable step by step (the dictionary's
// pools grow this way).
#pragma once

#include <cstddef>

// Maps length bytes with no access rights. address is a hint (null = any);
// an existing mapping is never replaced. Returns the start, or null.
void* ReserveAddressSpace(void* address, size_t length);
// Makes [address, address + length) readable and writable; the range is
// widened to whole pages. Returns address, or null on failure.
void* CommitAddressSpace(void* address, size_t length);
// Gives the pages inside [address, address + length) back to the system;
// the range stays usable and reads as zero where it is touched again.
void DiscardAddressSpace(void* address, size_t length);
// Unmaps the range; returns 0 (also for a null address).
int ReleaseAddressSpace(void* address, size_t length);
