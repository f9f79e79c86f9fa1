// What a test compares a folder by: every entry under it, relative, with a file's bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pelorin::testing {

// Every entry under `root` (relative path -> the file's bytes, "<dir>" for a folder), skipping
// the entries named in `skip` (relative paths; a skipped folder is not entered). Empty when
// `root` is missing.
std::map<std::string, std::string> FileTree(const std::string& root,
                                            const std::vector<std::string>& skip = {});

// The relative names under `root`, one a line, for a failure's message.
std::string NamesUnder(const std::string& root);

}  // namespace pelorin::testing
