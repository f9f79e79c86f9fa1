/*
 * Walks a folder recursively and names what it finds relative to the root, either with contents
 * for comparing or as plain lines for a message.
 */
#include "tests/support/file_tree.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/test_support.h"

namespace pelorin::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> FileTree(const std::string& root,
                                            const std::vector<std::string>& skip) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) {
    return tree;
  }
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (std::find(skip.begin(), skip.end(), relative) != skip.end()) {
      // Without this the walk would still enter the skipped folder, and its children, whose
      // relative paths differ from the skipped one, would be recorded.
      it.disable_recursion_pending();
      continue;
    }
    tree[relative] = it->is_regular_file() ? ReadFile(it->path().string()) : "<dir>";
  }
  return tree;
}

std::string NamesUnder(const std::string& root) {
  std::string names;
  std::error_code ec;
  // With `ec` a missing root gives the end iterator, so the result is empty.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    names += fs::relative(it->path(), root).string() + "\n";
  }
  return names;
}

}  // namespace pelorin::testing
