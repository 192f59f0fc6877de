// A bounds-checked reader of big-endian binary data held in memory.
//
// Every read either takes all of its bytes or fails: a read that would run
// past the end takes nothing, returns 0 (or null), leaves the position at
// the offending byte and puts the cursor in its failed state, in which
// every later read fails too. A caller can therefore read a whole header
// and test Ok() once.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteCursor {
 public:
  ByteCursor() = default;
  // A cursor over size bytes at data, positioned at offset; an offset
  // beyond the end starts in the failed state.
  ByteCursor(const uint8_t* data, size_t size, size_t offset = 0)
      : data_(data), size_(size), pos_(offset <= size ? offset : size), ok_(offset <= size) {}

  // False once a read has failed.
  bool Ok() const { return ok_; }
  size_t Offset() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  // The byte at the position.
  const uint8_t* Here() const { return data_ + pos_; }

  // An unsigned number of n bytes, 0 to 4, most significant first.
  uint32_t Unsigned(int n) {
    if (!Has(n)) return 0;
    uint32_t v = 0;
    for (const uint8_t *p = data_ + pos_, *end = p + n; p != end; ++p) v = (v << 8) | *p;
    pos_ += static_cast<size_t>(n);
    return v;
  }

  // A two's-complement number of n bytes, 1 to 4, sign-extended.
  int32_t Signed(int n) {
    uint32_t v = Unsigned(n);
    if (n > 0 && n < 4) {
      const uint32_t sign = 1u << (8 * n - 1);
      v = (v ^ sign) - sign;
    }
    return static_cast<int32_t>(v);
  }

  // The position of n bytes and a step past them; null when fewer remain.
  const uint8_t* Take(size_t n) {
    if (!Has(n)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  bool Skip(size_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }

  // Moves to an offset from the start; beyond the end is a failure.
  bool Seek(size_t offset) {
    if (!ok_ || offset > size_) return Fail();
    pos_ = offset;
    return true;
  }

 private:
  bool Has(size_t n) {
    if (ok_ && n <= size_ - pos_) return true;
    return Fail();
  }
  bool Has(int n) { return n >= 0 ? Has(static_cast<size_t>(n)) : Fail(); }
  bool Fail() {
    ok_ = false;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};
