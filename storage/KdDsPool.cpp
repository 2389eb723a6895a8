#include "KdDsPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define KD_POOL_USE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KD_POOL_USE_HEAP 1
#endif
#endif

namespace {

// Brings in the pages of a new chunk with one call instead of one page fault each (a load takes
// a hundred megabytes at once). Only a hint: kernels before 5.14 do not know it, and a page it
// leaves out comes by a fault as before.
void PopulateChunk(char* AChunk, std::size_t ASize) {
#ifdef MADV_POPULATE_WRITE
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed)) return;
  static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (std::uintptr_t(AChunk) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (std::uintptr_t(AChunk) + ASize) & ~(page - 1);
  if (end <= begin) return;
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0 &&
      (errno == EINVAL || errno == ENOSYS))
    unsupported.store(true, std::memory_order_relaxed);
#else
  (void)AChunk;
  (void)ASize;
#endif
}

}  // namespace

TKdDsBlockPool::TKdDsBlockPool(std::size_t blockSize)
    : FBlockSize(blockSize < sizeof(void*) ? sizeof(void*) : blockSize) {}

TKdDsBlockPool::~TKdDsBlockPool() {
  for (char* c : FChunks) std::free(c);
}

void* TKdDsBlockPool::Alloc() {
  if (FFree) {
    char* p = FFree;
    std::memcpy(&FFree, p, sizeof(char*));
    return p;
  }
  if (FBump == nullptr || std::size_t(FBumpEnd - FBump) < FBlockSize) {
    const std::size_t size = std::max(FBlockSize, NextChunkSize());
    FChunks.push_back(nullptr);  // room first: a failure must not lose the chunk
    char* c = static_cast<char*>(std::malloc(size));
    if (!c) {
      FChunks.pop_back();
      throw std::bad_alloc();
    }
    FChunks.back() = c;
    PopulateChunk(c, size);
    FBump = c;
    FBumpEnd = c + size;
  }
  char* p = FBump;
  FBump += FBlockSize;
  return p;
}

std::size_t TKdDsBlockPool::NextChunkSize() const {
  std::size_t size = ChunkSize;
  for (std::size_t n = FChunks.size(); n >= SmallChunks && size < MaxChunkSize; --n) size *= 2;
  return size;
}

void TKdDsBlockPool::Free(void* p) {
  if (!p) return;
  std::memcpy(p, &FFree, sizeof(char*));
  FFree = static_cast<char*>(p);
}

#ifndef KD_POOL_USE_HEAP
namespace {

// Held only for a few instructions per block (a row load takes two blocks per row): a spin
// lock costs far less than a mutex there.
class TSpinLock {
 public:
  void lock() {
    while (FBusy.exchange(true, std::memory_order_acquire))
      while (FBusy.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { FBusy.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> FBusy{false};
};

struct TPools {
  TSpinLock Lock;
  TKdDsBlockPool* BySize[KdDs_PoolMaxSize + 1] = {};
};

TPools& Pools() {
  // Never destroyed: blocks may be freed by other static objects' destructors at exit.
  static TPools* pools = new TPools;
  return *pools;
}

}  // namespace
#endif

void* KdDs_PoolAlloc(std::size_t size) {
#ifdef KD_POOL_USE_HEAP
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
#else
  if (size > KdDs_PoolMaxSize) {
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  TPools& pools = Pools();
  std::lock_guard<TSpinLock> guard(pools.Lock);
  TKdDsBlockPool*& pool = pools.BySize[size];
  if (!pool) pool = new TKdDsBlockPool(size);
  return pool->Alloc();
#endif
}

void KdDs_PoolAllocMany(std::size_t size, void** blocks, int count) {
#ifndef KD_POOL_USE_HEAP
  if (size <= KdDs_PoolMaxSize) {
    TPools& pools = Pools();
    std::lock_guard<TSpinLock> guard(pools.Lock);
    TKdDsBlockPool*& pool = pools.BySize[size];
    if (!pool) pool = new TKdDsBlockPool(size);
    int i = 0;
    try {
      for (; i < count; ++i) blocks[i] = pool->Alloc();
    } catch (...) {
      while (i > 0) pool->Free(blocks[--i]);
      throw;
    }
    return;
  }
#endif
  int i = 0;
  try {
    for (; i < count; ++i) blocks[i] = KdDs_PoolAlloc(size);
  } catch (...) {
    while (i > 0) KdDs_PoolFree(blocks[--i], size);
    throw;
  }
}

void KdDs_PoolFree(void* p, std::size_t size) {
  if (!p) return;
#ifdef KD_POOL_USE_HEAP
  (void)size;
  std::free(p);
#else
  if (size > KdDs_PoolMaxSize) {
    std::free(p);
    return;
  }
  TPools& pools = Pools();
  std::lock_guard<TSpinLock> guard(pools.Lock);
  pools.BySize[size]->Free(p);
#endif
}
