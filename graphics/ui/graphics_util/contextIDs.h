#pragma once
// Identifiers of the host's runtime instances and virtual machines, as this
// library sees them. Both are plain values: copy them freely.

#include <cstdint>

namespace graphics_util {

// A runtime instance of the host. Compares by its signed 32-bit integer; an
// identifier is valid when that integer is at or above the host's
// BlessedWexID (the designated default instance).
class WexID {
  public:
    constexpr explicit WexID(std::int32_t value) : value_(value) {}
    constexpr std::int32_t value() const { return value_; }

    friend constexpr bool operator==(WexID a, WexID b) { return a.value_ == b.value_; }
    friend constexpr bool operator!=(WexID a, WexID b) { return a.value_ != b.value_; }
    friend constexpr bool operator<(WexID a, WexID b) { return a.value_ < b.value_; }
    friend constexpr bool operator<=(WexID a, WexID b) { return a.value_ <= b.value_; }
    friend constexpr bool operator>(WexID a, WexID b) { return a.value_ > b.value_; }
    friend constexpr bool operator>=(WexID a, WexID b) { return a.value_ >= b.value_; }

  private:
    std::int32_t value_;
};

// A runtime virtual machine of the host: eight opaque bytes that this library
// never interprets, only passes on.
class ZelID {
  public:
    constexpr ZelID() : bits_(0) {}
    constexpr explicit ZelID(std::uint64_t bits) : bits_(bits) {}
    constexpr std::uint64_t bits() const { return bits_; }

    friend constexpr bool operator==(ZelID a, ZelID b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(ZelID a, ZelID b) { return a.bits_ != b.bits_; }

  private:
    std::uint64_t bits_;
};

static_assert(sizeof(WexID) == 4, "a runtime-instance identifier is one 32-bit integer");
static_assert(sizeof(ZelID) == 8, "a virtual-machine identifier is eight bytes");

}  // namespace graphics_util
