// A JSON document tree, and its reader and writer.
//
// `Dom` is one node of a tree, held by value: null, a boolean, an integer
// (signed 64-bit), a double, a string (UTF-8 bytes), an array, or an object
// whose members keep their insertion order. A node owns everything below it;
// copies are deep and share nothing. Destroying, copying, comparing, reading
// and writing a tree of any depth do not recurse, so deep trees cannot
// overflow the stack.
//
// Writing access creates what it needs: `node["key"]` on a null node makes it
// an empty object and adds a null member; `append()` on a null node makes it
// an empty array. Either operation on a node of another kind first replaces
// the node's value by an empty object or array. Reading access never changes
// anything: a missing member or position reads as a null node.
//
// Keys are byte strings: a key given as `std::string` or `std::string_view`
// keeps its whole length, NUL bytes included; a `const char*` key ends at its
// first NUL.
//
// Duplicate keys: the last value set for a key is the one kept, in the
// position where the key first appeared. Member lookup is constant-time on
// average, so no object operation is quadratic in its member count.
//
// Which references stay valid: elements and members never move. A reference
// (or pointer) to an element, a member's value, a key returned by `keyAt` or
// a string returned by `stringValue` stays valid while the node that holds it
// stays in its container, across any number of `append()` and
// `operator[](key)` calls on that container or any other, just as references
// into a std::deque survive insertion at its end. It ends when that element
// or one of its containers is destroyed or assigned to, or reshaped by
// `toArray()`/`toObject()` into another kind (which destroys its contents).
// So `d["e"] = d["a"]` and `d.append() = d[0]` copy the right side, however
// the left side's container grows. Moving a node into a place inside its own
// tree (`d["x"] = std::move(d)`) is refused: it changes nothing, since no
// node can hold itself. To tell, a move of an array or object into an entry
// of a container looks through the moved tree, in time proportional to its
// size; a move into a node that stands alone costs two word copies.
//
// `DomReaderJson` parses strict RFC 8259 JSON text in UTF-8; `DomWriterJson`
// writes a tree back as UTF-8 JSON text laid out with two settings strings.
//
// Thread safety: const operations on one tree may run at the same time on
// several threads; any other operation needs exclusive access. Distinct trees
// are independent.
//
//   quarn::Dom doc;
//   doc["type"] = quarn::Dom(4);
//   std::ostringstream text;
//   quarn::DomWriterJson::ToStream(text, doc, {"\t", "\r\n"});

#ifndef QUARN_DOM_H_
#define QUARN_DOM_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "quarn/tervane/export.h"

namespace quarn {

namespace internal {
struct DomAccess;
}  // namespace internal

class TERVANE_EXPORT Dom {
 public:
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInt,
    kDouble,
    kString,
    kArray,
    kObject,
  };

  // Builds a null node.
  constexpr Dom() noexcept : kind_(Kind::kNull), int_(0) {}
  // Build integer nodes; `isInt()` is true and `asInt` gives the value back.
  Dom(int value) noexcept : kind_(Kind::kInt), int_(value) {}
  Dom(long value) noexcept : kind_(Kind::kInt), int_(value) {}
  Dom(long long value) noexcept : kind_(Kind::kInt), int_(value) {}
  // Builds a double node (`isInt()` is false even for a whole number).
  Dom(double value) noexcept : kind_(Kind::kDouble), double_(value) {}
  // Builds a boolean node.
  Dom(bool value) noexcept : kind_(Kind::kBool), int_(value ? 1 : 0) {}
  // Build string nodes holding these bytes, taken as UTF-8.
  Dom(const std::string& value);
  Dom(std::string&& value);
  Dom(const char* value);

  // Copies are deep. A moved-from node is null. A move assignment whose
  // target lies inside the source's tree changes nothing (see the top).
  Dom(const Dom& other);
  Dom(Dom&& other) noexcept;
  Dom& operator=(const Dom& other);
  Dom& operator=(Dom&& other) noexcept;
  ~Dom();

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::kNull; }
  bool isBool() const noexcept { return kind_ == Kind::kBool; }
  bool isInt() const noexcept { return kind_ == Kind::kInt; }
  bool isDouble() const noexcept { return kind_ == Kind::kDouble; }
  bool isString() const noexcept { return kind_ == Kind::kString; }
  bool isArray() const noexcept { return kind_ == Kind::kArray; }
  bool isObject() const noexcept { return kind_ == Kind::kObject; }

  // Return the node's value, or `fallback` when the node is of another kind.
  bool asBool(bool fallback) const noexcept;
  long long asInt(long long fallback) const noexcept;
  double asDouble(double fallback) const noexcept;
  std::string asString(const std::string& fallback) const;
  // Returns the string node's text without copying it, or null for a node of
  // another kind and for an empty string (which holds no storage of its own).
  // The pointer is valid while the node is unchanged. Changed in 0.2: an
  // empty string gave a pointer to an empty std::string before. A null
  // result does not tell the kind: test it with `isString()`.
  const std::string* stringValue() const noexcept;

  // Returns true when the node is an object holding `key`; false for any
  // other node.
  // A `const char*` key ends at its first NUL (a null pointer is the empty
  // key); the other forms keep their whole length.
  bool has(std::string_view key) const noexcept;
  bool has(const char* key) const noexcept { return has(KeyOf(key)); }
  bool has(const std::string& key) const noexcept {
    return has(std::string_view(key));
  }

  // Returns the member `key` for writing, adding a null member when absent.
  // A node that is not an object first becomes an empty object.
  Dom& operator[](std::string_view key);
  Dom& operator[](const char* key) { return (*this)[KeyOf(key)]; }
  Dom& operator[](const std::string& key) {
    return (*this)[std::string_view(key)];
  }
  // Returns the member `key`, or a null node when there is none.
  const Dom& operator[](std::string_view key) const noexcept;
  const Dom& operator[](const char* key) const noexcept {
    return (*this)[KeyOf(key)];
  }
  const Dom& operator[](const std::string& key) const noexcept {
    return (*this)[std::string_view(key)];
  }

  // The element count of an array, the member count of an object, 0 for
  // any other node.
  std::size_t size() const noexcept;
  // Returns the element of an array, or the value of an object's member, at
  // `index` (members in insertion order); a null node past the end or for
  // any other kind.
  const Dom& operator[](std::size_t index) const noexcept;
  const Dom& operator[](int index) const noexcept {
    return (*this)[static_cast<std::size_t>(index)];
  }
  // The same on a non-const node, so that `node[0]` means a position rather
  // than a null key. Positions are read-only: write through `append()`.
  const Dom& operator[](std::size_t index) noexcept {
    return static_cast<const Dom&>(*this)[index];
  }
  const Dom& operator[](int index) noexcept {
    return static_cast<const Dom&>(*this)[static_cast<std::size_t>(index)];
  }
  // Returns the key of an object's member at `index`, whole (NUL bytes
  // included); an empty view past the end or for any other kind.
  std::string_view keyAt(std::size_t index) const noexcept;

  // Makes the node an array, keeping it if it is one already (a node of any
  // other kind becomes an empty array), and returns it.
  Dom& toArray();
  // Makes the node an object in the same way and returns it.
  Dom& toObject();
  // Adds a null element at the end of the array and returns it for writing.
  // A node that is not an array first becomes an empty array. A container
  // holds at most 2^32 - 1 entries; one more throws std::length_error.
  Dom& append();

  // Deep equality: same kind and value; arrays element by element; objects
  // member by member in order. An integer never equals a double; doubles
  // compare as numbers (0.0 equals -0.0, a NaN equals nothing).
  bool operator==(const Dom& other) const;
  bool operator!=(const Dom& other) const { return !(*this == other); }

 private:
  friend struct internal::DomAccess;

  static std::string_view KeyOf(const char* key) noexcept {
    return key == nullptr ? std::string_view() : std::string_view(key);
  }
  void Release() noexcept;

  // A container's entries live in blocks behind `storage_`, laid out as
  // `form_` says; `size_` counts them. An empty container has no storage.
  // See src/platform/dom_internal.h.
  Kind kind_;
  std::uint8_t form_ = 0;
  // 1 for a node that is an entry of a container, 0 for one that stands
  // alone; a property of where the node is, so moves leave it.
  std::uint8_t place_ = 0;
  std::uint32_t size_ = 0;
  union {
    long long int_;
    double double_;
    std::string* string_;
    void* storage_;
  };
};

class TERVANE_EXPORT DomReaderJson {
 public:
  // Parses the NUL-terminated UTF-8 JSON text `text` into `document` and
  // returns true. On failure returns false, leaves `document` as it was and,
  // unless `error` is null, replaces `*error` with a one-line reason.
  //
  // The text must be exactly one JSON value (RFC 8259), optionally
  // surrounded by whitespace, in valid UTF-8, nested at most 1024 levels
  // deep (a value inside 1024 nested containers is one level too deep).
  // Numbers without fraction or exponent that fit in signed 64 bits become
  // integer nodes ("-0" is the integer 0); integers from 2^63 to 2^64 - 1
  // become the nearest double; every other number becomes a double ("-0.0"
  // is -0.0, underflow gives a zero). An integer beyond 64 bits, or a number
  // too large for a double (1e400), makes the text invalid.
  //
  // Running out of memory throws std::bad_alloc, whatever the text, and
  // leaves `document` as it was; it never makes the text count as invalid.
  static bool FromString(Dom& document, const char* text, std::string* error);
  // The same for a text of `length` bytes, which need not be NUL-terminated;
  // a NUL byte inside it makes the text invalid JSON.
  static bool FromString(Dom& document, const char* text, std::size_t length,
                         std::string* error);
};

class TERVANE_EXPORT DomWriterJson {
 public:
  // The layout of the written text.
  struct Settings {
    std::string indent;   // written once per nesting level before each line
    std::string newline;  // written before each member, element and closer
  };

  // Writes `document` to `out` as UTF-8 JSON text and returns true.
  //
  // Layout: an object or array that is not empty puts each member or element
  // on a line of its own, indented one level deeper than its container, and
  // its closing bracket on a line of its own at the container's level;
  // members are written as `"key": value`; empty containers as `{}` and
  // `[]`; there is no line break at the end.
  //
  // Doubles are written in their shortest round-trip form, with ".0" added
  // when that has neither a point nor an exponent (1e2 as `100.0`), so they
  // read back as doubles.
  // Strings escape `"`, `\` and bytes below 0x20 and keep other UTF-8 as it
  // is.
  //
  // Returns false, having written nothing, when the tree holds a NaN or
  // infinite double, a string or key that is not valid UTF-8, or nesting
  // deeper than the reader accepts (a value inside more than 1023 nested
  // containers). Also returns false when writing to `out` fails; the stream
  // may then hold part of the text.
  static bool ToStream(std::ostream& out, const Dom& document,
                       const Settings& settings);
  // The same, appending to `out`. On failure `out` is left as it was. `out`
  // may be a string node of `document` or one of the settings' strings: the
  // text is then that of the document and the settings as they were when the
  // call began.
  static bool ToString(std::string& out, const Dom& document,
                       const Settings& settings);
};

}  // namespace quarn

#endif  // QUARN_DOM_H_
