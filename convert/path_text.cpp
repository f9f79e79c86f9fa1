/*
 * Finds separators in CP932 paths by stepping over double-byte characters as pairs, and builds the
 * file name and dot-element tests on that one walk.
 */
#include "convert/path_text.h"

#include "platform/code_page.h"

namespace pelorin {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Calls visit(position) for every single-byte character, skipping trail bytes.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(text[i]))) {
      // With the loop's own step this passes both bytes; a lead byte that ends the text simply
      // ends the loop.
      ++i;
      continue;
    }
    visit(i);
  }
}

}  // namespace

std::size_t LastSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  ForEachCharacter(path, [&](std::size_t i) {
    if (IsSeparator(path[i])) {
      last = i;
    }
  });
  // Positions are visited in ascending order, so the last one stored is the rightmost.
  return last;
}

bool EndsWithSeparator(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  return last != std::string_view::npos && last + 1 == path.size();
}

std::string_view FileNamePart(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

bool HasDotElement(std::string_view text) {
  bool found = false;
  std::size_t start = 0;
  auto check = [&](std::size_t end) {
    const std::string_view element = text.substr(start, end - start);
    found = found || element == "." || element == "..";
    start = end + 1;
  };
  ForEachCharacter(text, [&](std::size_t i) {
    if (IsSeparator(text[i])) {
      check(i);
    }
  });
  // The last element has no separator after it and is checked here: "a\.." checks "a" at the
  // separator, then ".." from position 2.
  check(text.size());
  return found;
}

}  // namespace pelorin
