// The report of a key that is no keyword: the keywords, and the likeliest fix.
#include "check/unrecognised_key.h"

#include <algorithm>
#include <vector>

#include "check/shown_text.h"
#include "menu_entries.h"

namespace dirbake {

namespace {

// Two letters swapped, the first `first` letters alike and the rest too.
bool swapped_after(std::string_view key, std::string_view word, std::size_t first) {
  // With "anme" against "name", `first` is 0: the a and n match crosswise and "me" is left alike
  // on both sides.
  return first + 1 < key.size() && key[first] == word[first + 1] && key[first + 1] == word[first] &&
         key.substr(first + 2) == word.substr(first + 2);
}

// The two must be equally long and differ somewhere: the loop has no bound of its own and stops
// only at the first difference.
bool one_letter_or_swap_off(std::string_view key, std::string_view word) {
  std::size_t first = 0;
  while (key[first] == word[first]) {
    ++first;
  }
  return key.substr(first + 1) == word.substr(first + 1) || swapped_after(key, word, first);
}

bool one_letter_more(std::string_view longer, std::string_view shorter) {
  if (longer.size() != shorter.size() + 1) {
    return false;
  }
  // Where the shorter word runs out first, `first` is its length and both rests are empty, so an
  // extra last letter counts too.
  std::size_t first = 0;
  while (first < shorter.size() && longer[first] == shorter[first]) {
    ++first;
  }
  return longer.substr(first + 1) == shorter.substr(first);
}

// One letter of difference, one too many or too few, or two swapped.
bool is_near(std::string_view key, std::string_view word) {
  // A key of one letter would be one letter off a keyword such as ":", whatever it was. Equal
  // words must stop here, before the unbounded loop that compares words of one length.
  if (key.size() < 2 || key == word) {
    return false;
  }
  if (key.size() == word.size()) {
    return one_letter_or_swap_off(key, word);
  }
  return key.size() > word.size() ? one_letter_more(key, word) : one_letter_more(word, key);
}

std::string keyword_list() {
  std::string list;
  for (const std::string_view word : keyword_spellings()) {
    // A bare colon would be lost among the commas, so it alone is quoted.
    list += (list.empty() ? "" : ", ") + (word == ":" ? "\":\"" : std::string(word));
  }
  return list;
}

std::string key_hint(std::string_view key, const key_place& place) {
  constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";
  // A mark adds three bytes, too many for the near match below to see past, so it is looked for
  // first.
  if (place.editor_line == 1 && key.substr(0, byte_order_mark.size()) == byte_order_mark) {
    return "the file starts with a byte order mark: save it without one";
  }
  const std::vector<std::string_view> words = keyword_spellings();
  // The first near keyword in the list's order wins, even if a later one is as near.
  const auto near = std::find_if(words.begin(), words.end(),
                                 [key](std::string_view word) { return is_near(key, word); });
  if (near != words.end()) {
    return "did you mean " + quoted(*near) + "?";
  }
  return "correct the key, or make the line a comment with \"#\"";
}

}  // namespace

// An empty key is near no keyword, so its text ends with the general advice.
std::string unrecognised_key_text(std::string_view key, const key_place& place) {
  std::string text = key.empty() ? "the line starts with \"=\", so its key is empty, which is "
                                   "not a keyword"
                                 : quoted(key) + " is not a keyword";
  text += " (" + keyword_list() + ")";
  if (place.starts_rest_of_long_line) {
    text += "; it is this long line's text from character 512 on, read as a line of its own";
  }
  if (place.compile_line != place.editor_line) {
    text += "; a compile reports it as line " + std::to_string(place.compile_line);
  }
  return text + "; " + key_hint(key, place);
}

}  // namespace dirbake
