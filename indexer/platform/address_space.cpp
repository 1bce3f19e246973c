/*
 * Handles address ranges in stages: reserved without access, made readable and writable, emptied
 * while still mapped, and finally unmapped.
 */
#include "indexer/platform/address_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

void* ReserveAddressSpace(void* address, size_t length) {
  if (length == 0) return nullptr;
  // Without MAP_FIXED the address is only a hint, so callers must use the returned pointer.
  void* p = mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void* CommitAddressSpace(void* address, size_t length) {
  if (address == nullptr) return nullptr;
  if (length == 0) return address;
  uintptr_t page = PageSize();
  // Rounds outward so that each touched page becomes usable: with 4096-byte pages, 0x1800 plus
  // 0x1000 gives 0x1000 to 0x3000.
  uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(address) + length;
  if (end < start) return nullptr;
  end = (end + page - 1) & ~(page - 1);
  if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0) {
    return nullptr;
  }
  return address;
}

void DiscardAddressSpace(void* address, size_t length) {
  if (address == nullptr || length == 0) return;
  uintptr_t page = PageSize();
  // Rounds inward, since a partly covered page may hold neighbouring data: 0x1800 plus 0x1000
  // gives 0x2000 to 0x2000, so nothing is dropped.
  uintptr_t start = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

int ReleaseAddressSpace(void* address, size_t length) {
  if (address != nullptr && length != 0) munmap(address, length);
  return 0;
}
