// The blocks that a package's model is carved from, and what one load may take.
//
// A large package makes hundreds of thousands of small strings and tables; one heap
// block each would cost more than reading them. The Package owns the chain of blocks,
// and FreePackage releases it whole, so every piece goes exactly once, also after a
// load that stopped half-way.
#ifndef YAT_PACKAGE_ARENA_H
#define YAT_PACKAGE_ARENA_H

#include <stddef.h>
#include <stdint.h>

struct ArenaBlock {
  ArenaBlock* next;
  size_t size; // bytes after the header
  size_t used;
};

struct Arena {
  ArenaBlock* blocks; // the block that takes small pieces first; null until the first
  uint64_t budget_left;
  uint64_t first_block; // block sizes, from the package's size
  uint64_t later_block;
};

enum {
  kArenaBlockHeader = (sizeof(ArenaBlock) + 15) & ~(size_t)15,
  // Charged for every piece on top of its size, so that a package of many tiny strings
  // is held to the budget too.
  kArenaPieceCharge = 32,
  // A piece this large gets a block of its own.
  kArenaOwnBlockPiece = 64 * 1024
};

// An empty arena for loading a package of package_size bytes (-1 when unknown), with
// the budget of that load: the read budget of its size (ReadBudget in package/layout.h),
// 64 MiB plus 16 times the package's size and never more than 256 MiB.
Arena NewArena(int64_t package_size);

// A piece that needs a new block, once LoaderAlloc has found it within the budget.
void* ArenaAllocInNewBlock(Arena* arena, uint64_t size);

// What a piece of size bytes takes of a block: its size rounded up to 8.
inline size_t ArenaPiece(uint64_t size) { return ((size_t)size + 7) & ~(size_t)7; }

// Whether the budget has room for a piece of size bytes.
inline bool ArenaBudgetHolds(const Arena* arena, uint64_t size) {
  return size <= (uint64_t)SIZE_MAX / 2 && size + kArenaPieceCharge <= arena->budget_left;
}

// size bytes, aligned to 8, or null when the budget or the heap says no. Inline, since
// a load takes a piece for every string and table.
inline void* LoaderAlloc(Arena* arena, uint64_t size) {
  if (!ArenaBudgetHolds(arena, size)) return nullptr;
  const size_t piece = ArenaPiece(size);
  ArenaBlock* head = arena->blocks;
  if (head == nullptr || piece >= kArenaOwnBlockPiece || head->size - head->used < piece)
    return ArenaAllocInNewBlock(arena, size);
  void* at = reinterpret_cast<unsigned char*>(head) + kArenaBlockHeader + head->used;
  head->used += piece;
  arena->budget_left -= size + kArenaPieceCharge;
  return at;
}

// Releases every block; the arena is empty afterwards.
void FreeArena(Arena* arena);

#endif
