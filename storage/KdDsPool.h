#pragma once
// Allocation of the data model's many small equal-sized blocks (rows and their value buffers)
// from chunks, without a heap header per block. Freed blocks are kept for reuse.
#include <cstddef>
#include <mutex>
#include <vector>

// Blocks of one size carved from chunks: the first ones of 64 KiB, then, once the pool has grown,
// each twice the last up to 1 MiB (a large table takes few chunks and page-table calls). Freed
// blocks form a list threaded through themselves. Not thread-safe by itself.
class TKdDsBlockPool {
 public:
  explicit TKdDsBlockPool(std::size_t blockSize);
  ~TKdDsBlockPool();
  TKdDsBlockPool(const TKdDsBlockPool&) = delete;
  TKdDsBlockPool& operator=(const TKdDsBlockPool&) = delete;

  void* Alloc();
  void Free(void* p);
  std::size_t BlockSize() const { return FBlockSize; }
  std::size_t ChunkCount() const { return FChunks.size(); }

  static constexpr std::size_t ChunkSize = 64 * 1024;
  static constexpr std::size_t MaxChunkSize = 1024 * 1024;
  // Chunks of ChunkSize before the sizes start to double.
  static constexpr std::size_t SmallChunks = 4;

 private:
  std::size_t FBlockSize;
  std::vector<char*> FChunks;
  std::size_t NextChunkSize() const;

  char* FFree = nullptr;
  char* FBump = nullptr;
  char* FBumpEnd = nullptr;
};

// Process-wide pools by exact size (up to KdDs_PoolMaxSize bytes, larger sizes go to the heap).
// Safe to call from any thread. Builds with AddressSanitizer use the heap for every block, so
// that use-after-free and overruns are caught there.
constexpr std::size_t KdDs_PoolMaxSize = 512;
void* KdDs_PoolAlloc(std::size_t size);
// ACount blocks of one size at once, for callers that take blocks by the thousand (one lock
// for all of them); each is freed with KdDs_PoolFree as usual.
void KdDs_PoolAllocMany(std::size_t size, void** blocks, int count);
void KdDs_PoolFree(void* p, std::size_t size);

// Blocks of one size taken from the pool a run at a time, for a loop that takes one per step;
// the blocks it did not hand out go back when it is destroyed.
class TKdDsBlockRun {
 public:
  explicit TKdDsBlockRun(std::size_t size) : FSize(size) {}
  ~TKdDsBlockRun() {
    while (FNext < FCount) KdDs_PoolFree(FBlocks[FNext++], FSize);
  }
  TKdDsBlockRun(const TKdDsBlockRun&) = delete;
  TKdDsBlockRun& operator=(const TKdDsBlockRun&) = delete;

  std::size_t Size() const { return FSize; }
  void* Take() {
    if (FNext == FCount) {
      KdDs_PoolAllocMany(FSize, FBlocks, RunLength);
      FCount = RunLength;
      FNext = 0;
    }
    return FBlocks[FNext++];
  }

 private:
  static constexpr int RunLength = 64;
  std::size_t FSize;
  void* FBlocks[RunLength];
  int FCount = 0;
  int FNext = 0;
};
