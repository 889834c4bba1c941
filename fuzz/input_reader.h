#pragma once
// Reads a fuzz input as a script of small decisions (which client, which action, how many bytes):
// once the input runs out every read answers zero, so any input is a valid script.
#include <cstddef>
#include <cstdint>

namespace fuzz_support {

class TInputReader {
 public:
  TInputReader(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}

  bool Empty() const { return fPos >= fSize; }
  std::uint8_t Byte() { return Empty() ? 0 : fData[fPos++]; }
  // A value from 0 to 65535, from the next two bytes.
  unsigned Word() {
    const unsigned high = Byte();
    return high << 8 | Byte();
  }
  // A value from 0 to n - 1 (n > 0).
  unsigned Below(unsigned n) { return Byte() % n; }

 private:
  const std::uint8_t* fData;
  std::size_t fSize;
  std::size_t fPos = 0;
};

}  // namespace fuzz_support
