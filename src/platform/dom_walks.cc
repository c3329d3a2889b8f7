// Freeing a tree and searching it, with work lists instead of recursion and
// without allocating: the blocks' scratch fields (dom_internal.h) link the
// blocks still to visit, so a tree of any depth is safe on any stack.

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/platform/dom_internal.h"

namespace quarn {
namespace internal {

// Keeps a rarely taken walk out of its caller, so that the common path does
// not pay for the walk's registers.
#if defined(__GNUC__)
#define QUARN_DOM_NOINLINE __attribute__((noinline))
#else
#define QUARN_DOM_NOINLINE
#endif

namespace {

// --- Walks without recursion or allocation ----------------------------------------

// Blocks waiting on a walk, one list per entry type.
struct WalkLists {
  Block* arrays = nullptr;
  Block* objects = nullptr;
};

// Puts the packed or segmented storage of `node` on `lists`, with the
// node's count and form in its head.
void Enlist(const Dom& node, WalkLists& lists) noexcept {
  Block* block = static_cast<Block*>(DomAccess::storage(node));
  block->count = DomAccess::size(node);
  block->form = DomAccess::form(node);
  Block*& list =
      DomAccess::kind(node) == Dom::Kind::kArray ? lists.arrays : lists.objects;
  block->next_to_free = list;
  list = block;
}

// Calls `visit(entries, count)` for each run of the entries of a block taken
// off a walk list.
template <typename T, typename Visit>
void ForEachRunOfBlock(Block* block, Visit&& visit) {
  if (block->form == kSegmented) {
    ForEachSegment(*static_cast<Table<T>*>(block), block->count, visit);
  } else {
    visit(PackedEntries<T>(static_cast<Head<T>*>(block)),
          std::size_t{block->count});
  }
}

void ClearNode(Dom& node) noexcept {
  DomAccess::Set(node, Dom::Kind::kNull, 0, 0, nullptr);
}

// Frees what `node` holds directly and leaves it null; packed and segmented
// storage goes onto `lists`. A chain of single-entry containers is followed
// here, in a loop.
void Drop(Dom& node, WalkLists& lists) noexcept {
  for (;;) {
    const Dom::Kind kind = DomAccess::kind(node);
    if (kind == Dom::Kind::kString) {
      delete static_cast<std::string*>(DomAccess::storage(node));
    } else if ((kind == Dom::Kind::kArray || kind == Dom::Kind::kObject) &&
               DomAccess::size(node) != 0) {
      if (DomAccess::form(node) != kSingle) {
        Enlist(node, lists);
      } else {
        void* cell = DomAccess::storage(node);
        Dom child;
        if (kind == Dom::Kind::kArray) {
          DomAccess::Relocate(*static_cast<Dom*>(cell), child);
        } else {
          auto* member = static_cast<DomMember*>(cell);
          DomAccess::Relocate(member->value, child);
          member->key.~DomKey();
        }
        DomFree(cell);
        DomAccess::Relocate(child, node);
        continue;
      }
    }
    ClearNode(node);
    return;
  }
}

// Whether `node` owns anything on the heap: the scalars that most entries
// are need nothing done before their block is freed.
bool HoldsStorage(const Dom& node) noexcept {
  const Dom::Kind kind = DomAccess::kind(node);
  return kind == Dom::Kind::kString || kind == Dom::Kind::kArray ||
         kind == Dom::Kind::kObject;
}

template <typename T>
void FreeBlock(Block* block) noexcept {
  if (block->form == kSegmented) {
    auto* table = static_cast<Table<T>*>(block);
    for (std::uint32_t s = 1; s < table->segment_count; ++s) {
      DomFree(table->segments[s]);
    }
    if (table->first_form == kSingle) {
      DomFree(table->first_block);
    } else {
      FreeBlock<T>(static_cast<Block*>(table->first_block));
    }
    DomFree(table->segments);
  }
  if constexpr (std::is_same<T, DomMember>::value) {
    FreeIndex(static_cast<Head<T>*>(block)->index);
  }
  DomFree(block);
}

// Frees the container storage of `node`, a whole tree, and leaves it null.
// Each block taken off a list drops its entries (which puts their own
// blocks on the lists) and is freed with only shallow entries left.
}  // namespace

QUARN_DOM_NOINLINE void FreeTree(Dom& node) noexcept {
  WalkLists lists;
  Drop(node, lists);
  while (lists.arrays != nullptr || lists.objects != nullptr) {
    if (lists.arrays != nullptr) {
      Block* block = lists.arrays;
      lists.arrays = block->next_to_free;
      ForEachRunOfBlock<Dom>(block, [&lists](Dom* entries, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          if (HoldsStorage(entries[i])) Drop(entries[i], lists);
        }
      });
      FreeBlock<Dom>(block);
    } else {
      Block* block = lists.objects;
      lists.objects = block->next_to_free;
      ForEachRunOfBlock<DomMember>(block,
                                   [&lists](DomMember* entries, std::size_t n) {
                                     for (std::size_t i = 0; i < n; ++i) {
                                       if (HoldsStorage(entries[i].value))
                                         Drop(entries[i].value, lists);
                                       entries[i].key.~DomKey();
                                     }
                                   });
      // The packed head's index goes with it; a table's first block has
      // handed its index over already.
      FreeBlock<DomMember>(block);
    }
  }
}

// True when `target` is a node inside the tree of `root` (not `root`
// itself). Uses the blocks' scratch fields as its work list, so it needs no
// memory; the caller has exclusive access to `root`.
QUARN_DOM_NOINLINE bool Holds(const Dom& root, const void* target) noexcept {
  const auto* where = static_cast<const char*>(target);
  WalkLists lists;
  bool found = false;
  // Checks the entries at [entries, entries + n) and queues their
  // containers; follows chains of single-entry containers in place.
  auto scan_value = [&](const Dom& value) {
    const Dom* node = &value;
    for (;;) {
      const Dom::Kind kind = DomAccess::kind(*node);
      if ((kind != Dom::Kind::kArray && kind != Dom::Kind::kObject) ||
          DomAccess::size(*node) == 0) {
        return;
      }
      if (DomAccess::form(*node) != kSingle) {
        Enlist(*node, lists);
        return;
      }
      const void* cell = DomAccess::storage(*node);
      if (kind == Dom::Kind::kArray) {
        node = static_cast<const Dom*>(cell);
      } else {
        node = &static_cast<const DomMember*>(cell)->value;
      }
      if (static_cast<const void*>(node) == target) found = true;
    }
  };
  scan_value(root);
  while (!found && (lists.arrays != nullptr || lists.objects != nullptr)) {
    const bool arrays = lists.arrays != nullptr;
    Block* block = arrays ? lists.arrays : lists.objects;
    (arrays ? lists.arrays : lists.objects) = block->next_to_free;
    if (arrays) {
      ForEachRunOfBlock<Dom>(block, [&](Dom* entries, std::size_t n) {
        const auto* begin = reinterpret_cast<const char*>(entries);
        if (where >= begin && where < begin + n * sizeof(Dom)) found = true;
        for (std::size_t i = 0; i < n && !found; ++i) scan_value(entries[i]);
      });
    } else {
      ForEachRunOfBlock<DomMember>(
          block, [&](DomMember* entries, std::size_t n) {
            const auto* begin = reinterpret_cast<const char*>(entries);
            if (where >= begin && where < begin + n * sizeof(DomMember)) {
              found = true;
            }
            for (std::size_t i = 0; i < n && !found; ++i) {
              scan_value(entries[i].value);
            }
          });
    }
  }
  return found;
}

}  // namespace internal
}  // namespace quarn
