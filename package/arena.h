// The blocks that a package's model is carved from, and what one load may take.
//
// A large package makes hundreds of thousands of small strings and tables; one heap
// block each would cost more than reading them. The Package owns the chain of blocks,
// and FreePackage releases it whole, so every piece goes exactly once, also after a
// load that stopped half-way.
#ifndef YAT_PACKAGE_ARENA_H
#define YAT_PACKAGE_ARENA_H

#include <stdint.h>

struct ArenaBlock;

struct Arena {
  ArenaBlock* blocks; // null until the first piece
  uint64_t budget_left;
  uint64_t first_block; // block sizes, from the package's size
  uint64_t later_block;
};

// An empty arena for loading a package of package_size bytes (-1 when unknown), with the
// budget of that load: 64 MiB plus 16 times the package's size.
Arena NewArena(int64_t package_size);

// size bytes, aligned to 8, or null when the budget or the heap says no. Every piece is
// charged 32 bytes above its size, so a package of many tiny strings is held to the
// budget too.
void* LoaderAlloc(Arena* arena, uint64_t size);

// Releases every block; the arena is empty afterwards.
void FreeArena(Arena* arena);

#endif
