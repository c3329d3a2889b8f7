// `TreeBuilder` (dom_internal.h): a tree from a stream of events, each
// container sized by what it ends up holding.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "src/platform/dom_internal.h"

namespace quarn {

namespace internal {

TreeBuilder::~TreeBuilder() {
  for (const OpenIndex& open : indexes_) FreeIndex(open.index);
}

Dom& TreeBuilder::NodeOf(std::size_t frame) noexcept {
  if (frame == 0) return root_;
  const Frame& self = frames_[frame];
  if (frames_[frame - 1].object) {
    return members_[(self.object ? self.start : members_.size()) - 1].value;
  }
  return items_[(self.object ? items_.size() : self.start) - 1];
}

DomIndex* TreeBuilder::IndexOf(std::size_t frame) noexcept {
  if (!indexes_.empty() && indexes_.back().frame == frame) {
    return indexes_.back().index;
  }
  return nullptr;
}

void TreeBuilder::Begin(Dom::Kind kind) {
  Dom& node = Slot();
  const bool object = kind == Dom::Kind::kObject;
  frames_.Push(
      static_cast<std::uint32_t>(object ? members_.size() : items_.size()),
      object);
  DomAccess::Set(node, kind, kNoStorage, 0, nullptr);
}

void TreeBuilder::Key(std::string_view key) {
  const std::size_t top = frames_.size() - 1;
  if (members_.size() - frames_[top].start == kPending) Flush(top);
  DomKey copy(key);
  members_.Push(Dom(), std::move(copy));
}

void TreeBuilder::End() {
  const std::size_t top = frames_.size() - 1;
  Dom& node = NodeOf(top);
  if (frames_[top].object) {
    Close(node, members_, frames_[top].start);
    DomIndex* index = IndexOf(top);
    if (index != nullptr) {
      IndexField(node) = index;
      indexes_.pop_back();
    }
  } else {
    Close(node, items_, frames_[top].start);
  }
  frames_.Pop();
  if (InObject()) CompleteMember();
}

// Moves the waiting entries of the container `node`, from `start` on, into
// storage of its own and pops them.
template <typename T>
void TreeBuilder::Close(Dom& node, ChunkStack<T>& stack, std::size_t start) {
  const std::size_t waiting = stack.size() - start;
  const Dom::Kind kind = DomAccess::kind(node);
  auto take = [&stack, start](std::size_t i, T* to) {
    if constexpr (std::is_same<T, DomMember>::value) {
      DomMember& from = stack[start + i];
      new (to) DomMember{Dom(), std::move(from.key)};
      DomAccess::Relocate(from.value, DomAccess::MarkEntry(to->value));
    } else {
      DomAccess::Relocate(stack[start + i],
                          DomAccess::MarkEntry(*new (to) Dom()));
    }
  };
  if (DomAccess::form(node) != kNoStorage) {
    // A large container, flushed before: the rest go into segments added
    // as for writing access (a packed block of the first kPending becomes
    // segment 0, in place), a segment's worth at a time.
    for (std::size_t i = 0; i < waiting;) {
      T* room = RoomForNext<T>(node);
      const auto* table =
          static_cast<const Table<T>*>(DomAccess::storage(node));
      const std::size_t used =
          (DomAccess::size(node) - table->first_room) % kSegment;
      std::size_t n = kSegment - used;
      if (n > waiting - i) n = waiting - i;
      for (std::size_t k = 0; k < n; ++k) take(i + k, room + k);
      DomAccess::SetSize(node,
                         DomAccess::size(node) + static_cast<std::uint32_t>(n));
      i += n;
    }
  } else if (waiting == 1) {
    T* cell = static_cast<T*>(DomAllocate(sizeof(T)));
    take(0, cell);
    DomAccess::Set(node, kind, kSingle, 1, cell);
  } else if (waiting > 1) {
    Head<T>* head = NewHead<T>(waiting, kPacked);
    T* entries = PackedEntries<T>(head);
    for (std::size_t i = 0; i < waiting; ++i) take(i, entries + i);
    DomAccess::Set(node, kind, kPacked, static_cast<std::uint32_t>(waiting),
                   head);
  }
  stack.Discard(waiting);
}

// Moves the kPending waiting entries of the innermost open container
// `frame` into its storage, so that no container keeps more than that many
// waiting.
void TreeBuilder::Flush(std::size_t frame) {
  Dom& node = NodeOf(frame);
  if (frames_[frame].object) {
    Close(node, members_, frames_[frame].start);
  } else {
    Close(node, items_, frames_[frame].start);
  }
}

void TreeBuilder::CompleteMember() {
  const std::size_t top = frames_.size() - 1;
  Dom& node = NodeOf(top);
  const std::size_t start = frames_[top].start;
  const std::size_t stored = DomAccess::size(node);
  const std::size_t count = stored + (members_.size() - start);
  // The member just completed is the last; look for its key before it.
  auto member = [&](std::size_t i) -> DomMember& {
    return i < stored ? EntryAt<DomMember>(node, i)
                      : members_[start + (i - stored)];
  };
  DomIndex* index = IndexOf(top);
  const std::string_view key = members_.back().key.view();
  const std::size_t found = FindKey(index, count - 1, key, member);
  if (found < count - 1) {
    // A repeated key: the new value replaces the old in its first position.
    Dom old;
    DomAccess::Relocate(member(found).value, old);
    DomAccess::Relocate(members_.back().value, member(found).value);
    members_.Pop();
    return;
  }
  if (count <= kLinearLimit) return;
  if (!IndexHasRoom(index, count)) {
    DomIndex* fresh = NewIndex(count);
    for (std::size_t i = 0; i < count; ++i) {
      IndexAdd(*fresh, member(i).key.view(), i);
    }
    if (index != nullptr) {
      FreeIndex(index);
      indexes_.back().index = fresh;
    } else {
      try {
        indexes_.push_back(OpenIndex{top, fresh});
      } catch (...) {
        FreeIndex(fresh);
        throw;
      }
    }
    return;
  }
  IndexAdd(*index, key, count - 1);
}

}  // namespace internal

}  // namespace quarn
