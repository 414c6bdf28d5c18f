#include "package/arena.h"

#include <stddef.h>

#include "package/alloc.h"

struct ArenaBlock {
  ArenaBlock* next;
  size_t size; // bytes after the header
  size_t used;
};

namespace {

// No real package comes near the budget, but a few MiB of records can point thousands
// of names at one large string, and each name is a copy of its own.
const uint64_t kBudgetBase = 64ull << 20;
const uint64_t kBudgetPerByte = 16;
const uint64_t kPieceCharge = 32;

// The first block holds a small package whole: 64 KiB at most, and for a package of
// under 16 KiB four times its size (a model rarely takes more than its package), at
// least 4 KiB. The later ones are 4 MiB, filled from the start, on large pages where
// there are any. A piece of 64 KiB or more gets a block of its own, so that no block is
// left with a large unused tail and the memory taken stays close to what the budget
// counts.
const uint64_t kFirstBlockMax = 64 * 1024;
const uint64_t kFirstBlockMin = 4 * 1024;
const size_t kLaterBlockSize = 4 * 1024 * 1024;
const size_t kOwnBlockPiece = 64 * 1024;

const size_t kBlockHeader = (sizeof(ArenaBlock) + 15) & ~(size_t)15;

ArenaBlock* NewBlock(size_t capacity) {
  ArenaBlock* block = static_cast<ArenaBlock*>(YatAllocLarge(kBlockHeader + capacity));
  if (block == nullptr) return nullptr;
  block->next = nullptr;
  block->size = capacity;
  block->used = 0;
  return block;
}

} // namespace

Arena NewArena(int64_t package_size) {
  const uint64_t size = package_size > 0 ? (uint64_t)package_size : 0;
  uint64_t first = kFirstBlockMax;
  if (package_size >= 0 && size < kFirstBlockMax / 4)
    first = size * 4 < kFirstBlockMin ? kFirstBlockMin : size * 4;
  return Arena{nullptr, kBudgetBase + kBudgetPerByte * size, first};
}

void* LoaderAlloc(Arena* arena, uint64_t size) {
  if (size > (uint64_t)SIZE_MAX / 2) return nullptr;
  const uint64_t charge = size + kPieceCharge;
  if (charge > arena->budget_left) return nullptr;
  const size_t piece = ((size_t)size + 7) & ~(size_t)7;
  ArenaBlock* head = arena->blocks;
  ArenaBlock* block = head;
  if (piece >= kOwnBlockPiece) {
    block = NewBlock(piece);
    if (block == nullptr) return nullptr;
    // Behind the head, so that the head keeps taking small pieces.
    if (head == nullptr) {
      arena->blocks = block;
    } else {
      block->next = head->next;
      head->next = block;
    }
  } else if (head == nullptr || head->size - head->used < piece) {
    block = NewBlock(head == nullptr ? (size_t)arena->first_block : kLaterBlockSize);
    if (block == nullptr) return nullptr;
    block->next = head;
    arena->blocks = block;
  }
  void* at = reinterpret_cast<unsigned char*>(block) + kBlockHeader + block->used;
  block->used += piece;
  arena->budget_left -= charge;
  return at;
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
