// A shelf of album folders for the tests of pelorin-cli --batch, and the trees they compare.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {

// Every name under `root`: a file's size and digest, "<dir>" for a folder, "<link>" for a link.
inline std::map<std::string, std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) {
    return tree;
  }
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[relative] = "<link>";
    } else if (it->is_regular_file()) {
      // Size and digest: a difference is told in a line, not in a dump of audio.
      const std::string bytes = ReadFile(it->path().string());
      tree[relative] = std::to_string(bytes.size()) + " bytes, digest " +
                       std::to_string(std::hash<std::string>{}(bytes));
    } else {
      tree[relative] = "<dir>";
    }
  }
  return tree;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A shelf of album folders in a temporary tree, with a home of its own (trash, state folder).
class Shelf {
 public:
  Shelf() { Enter(); }

  // Nothing of these tests may reach the real trash or state folder.
  void Enter() const {
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
  }

  // An album folder lib/`folder` with `playlist` (album `title` by `artist`, `entries` titles
  // "Song 1"...) and the MP3 files `names`, each different bytes that name the file.
  void Album(const std::string& folder, const std::string& artist, const std::string& title,
             int entries, const std::vector<std::string>& names,
             const std::string& playlist = "album.asx") const {
    MakeDirs(Lib(folder));
    std::string asx = "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"" + title +
                      "\"/>\n<Param Name = \"Artist\" Value = \"" + artist + "\"/>\n";
    for (int i = 0; i < entries; ++i) {
      asx += "<Entry>\n<Param Name = \"Name\" Value = \"Song " + std::to_string(i + 1) +
             "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
             "\"/>\n</Entry>\n";
    }
    asx += "</Asx>\n";
    WriteFile(Lib(folder + "/" + playlist), asx);
    for (const std::string& name : names) {
      WriteFile(Lib(folder + "/" + name), SampleMp3() + folder + "/" + name);
    }
  }

  // Three albums of two tracks, one inside another: the batch the step tests walk through.
  void ThreeAlbums() const {
    Album("One", "Band", "One", 2, {"1.mp3", "2.mp3"});
    Album("Two", "Band", "Two", 2, {"1.mp3", "2.mp3"});
    Album("Two/Three", "Band", "Three", 2, {"1.mp3", "2.mp3"});
  }

  std::string Lib(const std::string& relative = "") const {
    return dir_.Host(relative.empty() ? "lib" : "lib/" + relative);
  }
  std::string Host(const std::string& relative) const { return dir_.Host(relative); }
  std::string Home(const std::string& relative) const { return home_.Host(relative); }
  std::string HomeWin(const std::string& relative) const { return home_.Win(relative); }

  std::vector<std::string> BatchArgs(bool move, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {
        "--settings", dir_.Host("pelorin.INI"),  "--out", dir_.Host("out"), "--yes",
        "--quiet",    move ? "--move" : "--copy"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--batch");
    args.push_back(Lib());
    return args;
  }

  CliResult Cli(const std::vector<std::string>& args) const { return RunCli(args); }
  CliResult Runs() const { return RunCli({"--settings", dir_.Host("pelorin.INI"), "--runs"}); }
  CliResult Undo(const std::string& id) const {
    return RunCli({"--settings", dir_.Host("pelorin.INI"), "--undo", id});
  }

  // The album filed alone, as one run of the window would: its files in `order`, into a folder
  // of its own; the tree it gives.
  std::map<std::string, std::string> AloneRun(const std::string& folder,
                                              const std::vector<std::string>& order,
                                              const std::string& playlist = "album.asx") const {
    TempDir alone;
    std::vector<std::string> args = {
        "--settings", alone.Host("pelorin.INI"),   "--out", alone.Host("out"), "--yes", "--quiet",
        "--copy",     Lib(folder + "/" + playlist)};
    for (const std::string& name : order) {
      args.push_back(Lib(folder + "/" + name));
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Tree(alone.Host("out"));
  }

 private:
  TempDir home_;
  TempDir dir_;
};

}  // namespace pelorin::testing
