// A bounds-checked little-endian reader over a module image of known size. Every read outside
// the image yields 0 and marks the reader as overrun, so a loader can read a whole structure
// and refuse it with one test instead of guarding each field.
#pragma once

#include <cstdint>

class XmReader {
 public:
  XmReader(const void* image, std::uint32_t size)
      : data_(static_cast<const std::uint8_t*>(image)), size_(image ? size : 0) {}

  std::uint32_t size() const { return size_; }
  bool overrun() const { return overrun_; }

  // True when the `bytes` bytes at `offset` lie inside the image.
  bool Contains(std::uint64_t offset, std::uint64_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }

  std::uint8_t U8(std::uint64_t offset) {
    if (!Contains(offset, 1)) {
      overrun_ = true;
      return 0;
    }
    return data_[offset];
  }
  std::int8_t S8(std::uint64_t offset) { return static_cast<std::int8_t>(U8(offset)); }
  std::uint16_t U16(std::uint64_t offset) {
    if (!Contains(offset, 2)) {
      overrun_ = true;
      return 0;
    }
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  std::uint32_t U32(std::uint64_t offset) {
    if (!Contains(offset, 4)) {
      overrun_ = true;
      return 0;
    }
    return std::uint32_t{data_[offset]} | std::uint32_t{data_[offset + 1]} << 8 |
           std::uint32_t{data_[offset + 2]} << 16 | std::uint32_t{data_[offset + 3]} << 24;
  }
  // The `bytes` bytes at `offset`, or null (and overrun) when they do not all lie inside.
  const std::uint8_t* Bytes(std::uint64_t offset, std::uint64_t bytes) {
    if (!Contains(offset, bytes)) {
      overrun_ = true;
      return nullptr;
    }
    return data_ + offset;
  }

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
  bool overrun_ = false;
};
