#include "io/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace dirbake {

namespace {

// Room for the exception and for what unwinding it does.
constexpr std::size_t reserve_size = 64 * 1024;

void* reserve = nullptr;

void give_back_reserve() {
  if (reserve != nullptr) {
    std::free(reserve);
    reserve = nullptr;
  } else {
    std::set_new_handler(nullptr);
  }
}

}  // namespace

bool hold_memory_in_reserve() {
  reserve = std::malloc(reserve_size);
  std::set_new_handler(give_back_reserve);
  return reserve != nullptr;
}

}  // namespace dirbake
