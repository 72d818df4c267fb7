#include "directive.h"

#include <algorithm>
#include <array>

namespace dirbake {

namespace {

// What a byte means to the split, as bits: one look-up for each byte of a
// key, where a chain of comparisons would leave the processor to guess.
enum : unsigned char { separator = 1, capital = 2 };

constexpr std::array<unsigned char, 256> make_class_table() {
  std::array<unsigned char, 256> classes{};
  classes[' '] = separator;
  classes['\t'] = separator;
  classes['='] = separator;
  // Only A to Z are capitals: bytes above 0x7F are left as they are.
  for (int letter = 'A'; letter <= 'Z'; ++letter) {
    classes[letter] = capital;
  }
  return classes;
}
constexpr std::array<unsigned char, 256> class_table = make_class_table();

unsigned char class_of(char byte) {
  return class_table[static_cast<unsigned char>(byte)];
}

bool is_blank(char byte) {
  return byte == ' ' || byte == '\t';
}

bool is_separator(char byte) {
  return (class_of(byte) & separator) != 0;
}

char lower_case(char byte) {
  return (class_of(byte) & capital) != 0 ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool split_directive(std::string_view piece, directive& result) {
  const char* position = piece.data();
  const char* const end = position + piece.size();
  while (position != end && is_blank(*position)) {
    ++position;
  }
  if (position == end || *position == '#') {
    return false;
  }
  const char* const key = position;
  unsigned char classes_in_key = 0;
  for (; position != end; ++position) {
    const unsigned char byte_class = class_of(*position);
    if ((byte_class & separator) != 0) {
      break;
    }
    classes_in_key |= byte_class;
  }
  const char* const key_end = position;
  // The run may mix spaces, tabs and "=" freely, so a value never starts
  // with one of them.
  while (position != end && is_separator(*position)) {
    ++position;
  }
  const std::size_t key_length = static_cast<std::size_t>(key_end - key);
  if ((classes_in_key & capital) != 0) {
    std::transform(key, key_end, result.lower_case_key_, lower_case);
    result.key_ = std::string_view(result.lower_case_key_, key_length);
  } else {
    result.key_ = std::string_view(key, key_length);
  }
  result.separators_ = std::string_view(key_end, static_cast<std::size_t>(position - key_end));
  result.value_ = std::string_view(position, static_cast<std::size_t>(end - position));
  return true;
}

}  // namespace dirbake
