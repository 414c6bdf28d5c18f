// The arena a package's model is carved from: blocks sized by the package, and the
// budget that one load may take.
#include "package/arena.h"

#include "package/alloc.h"
#include "package/layout.h"

namespace {

// Block sizes follow the package: a model rarely takes more than four times its
// package. The first block holds a small package's model whole (4 KiB to 64 KiB); the
// later ones take 16 times the package's size, 64 KiB to 4 MiB, filled from the start,
// on large pages where there are any. A piece of 64 KiB or more gets a block of its
// own, so that no block is left with a large unused tail and the memory taken stays
// close to what the budget counts.
const uint64_t kFirstBlockMin = 4 * 1024;
const uint64_t kFirstBlockMax = 64 * 1024;
const uint64_t kLaterBlockMin = 64 * 1024;
const uint64_t kLaterBlockMax = 4 * 1024 * 1024;

uint64_t Clamp(uint64_t value, uint64_t low, uint64_t high) {
  return value < low ? low : value > high ? high : value;
}

// Whole pages of 4 KiB.
uint64_t Pages(uint64_t bytes) { return (bytes + 4095) & ~(uint64_t)4095; }

ArenaBlock* NewBlock(size_t capacity) {
  ArenaBlock* block = static_cast<ArenaBlock*>(YatAllocLarge(kArenaBlockHeader + capacity));
  if (block == nullptr) return nullptr;
  block->next = nullptr;
  block->size = capacity;
  block->used = 0;
  return block;
}

} // namespace

Arena NewArena(int64_t package_size) {
  const uint64_t size = package_size > 0 ? (uint64_t)package_size : 0;
  Arena arena = {nullptr, ReadBudget(size), kFirstBlockMax, kLaterBlockMax};
  if (package_size >= 0) {
    arena.first_block = Clamp(Pages(4 * size), kFirstBlockMin, kFirstBlockMax);
    arena.later_block = Clamp(Pages(16 * size), kLaterBlockMin, kLaterBlockMax);
  }
  return arena;
}

void* ArenaAllocInNewBlock(Arena* arena, uint64_t size) {
  const size_t piece = ArenaPiece(size);
  ArenaBlock* head = arena->blocks;
  ArenaBlock* block;
  if (piece >= kArenaOwnBlockPiece) {
    block = NewBlock(piece);
    if (block == nullptr) return nullptr;
    // Behind the head, so that the head keeps taking small pieces.
    if (head == nullptr) {
      arena->blocks = block;
    } else {
      block->next = head->next;
      head->next = block;
    }
  } else {
    block = NewBlock((size_t)(head == nullptr ? arena->first_block : arena->later_block));
    if (block == nullptr) return nullptr;
    block->next = head;
    arena->blocks = block;
  }
  block->used = piece;
  arena->budget_left -= size + kArenaPieceCharge;
  return reinterpret_cast<unsigned char*>(block) + kArenaBlockHeader;
}

void FreeArena(Arena* arena) {
  ArenaBlock* block = arena->blocks;
  while (block != nullptr) {
    ArenaBlock* next = block->next;
    YatFreeLarge(block);
    block = next;
  }
  arena->blocks = nullptr;
}
