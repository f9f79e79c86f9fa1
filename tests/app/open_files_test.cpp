// Files handed to the program (`pelorin FILE...`, the desktop's "open with"): a playlist by its
// name, the rest into the MP3 list in order, names the program cannot hold refused in one box;
// and how a command-line argument becomes a host path.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/command_line_path.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

const std::string kAlbum =
    "<Asx Version = \"3.0\">\n<Entry>\n<Param Name = \"Name\" Value = \"first\"/>\n"
    "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n";
const std::string kOtherAlbum =
    "<Asx Version = \"3.0\">\n<Entry>\n<Param Name = \"Name\" Value = \"other\"/>\n"
    "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n";

struct OpenCase {
  const char* name;
  std::vector<std::string> files;  // relative to the test's folder
  std::string playlistRow;         // the first playlist row's title, or "" for none
  std::vector<std::string> mp3s;   // the MP3 rows, relative
  std::vector<std::string> refused;
};

TEST_F(WindowTest, FilesGivenToTheProgramAreTakenAsADropWouldTakeThem) {
  const OpenCase cases[] = {
      {"nothing", {}, "", {}, {}},
      {"playlist among the tracks, upper case",
       {"b.mp3", "A.ASX", "a.mp3"},
       "first",
       {"b.mp3", "a.mp3"},
       {}},
      {"mixed case", {"a.Asx"}, "first", {}, {}},
      // Only the first playlist counts; the others are neither loaded nor tracks.
      {"two playlists", {"a.asx", "x.mp3", "other.asx"}, "first", {"x.mp3"}, {}},
      {"a file of any other type is a track",
       {"notes.txt", "a.mp3"},
       "",
       {"notes.txt", "a.mp3"},
       {}},
      {"a name the program cannot hold",
       {"a.mp3", "한.mp3", "b.mp3", "노래.asx"},
       "",
       {"a.mp3", "b.mp3"},
       {"한.mp3", "노래.asx"}},
      {"a track given twice is added once", {"a.mp3", "a.mp3"}, "", {"a.mp3"}, {}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile("A.ASX", kAlbum);
    MakeFile("a.Asx", kAlbum);
    MakeFile("a.asx", kAlbum);
    MakeFile("other.asx", kOtherAlbum);
    services.boxes.clear();
    Start();
    std::vector<std::string> hostPaths;
    for (const std::string& file : c.files) {
      hostPaths.push_back(dir.Host(file));
    }
    dlg->OpenFiles(hostPaths);
    if (c.playlistRow.empty()) {
      EXPECT_EQ(dlg->m_asxList.GetItemCount(), 0);
    } else {
      ASSERT_EQ(dlg->m_asxList.GetItemCount(), 1);
      EXPECT_EQ(dlg->m_asxList.GetItemText(0, 0), c.playlistRow);
    }
    std::vector<std::string> mp3s;
    for (const std::string& file : c.mp3s) {
      mp3s.push_back(dir.Win(file));
    }
    EXPECT_EQ(Rows(dlg->m_mp3List), mp3s);
    if (c.refused.empty()) {
      EXPECT_TRUE(services.boxes.empty());
      continue;
    }
    ASSERT_EQ(services.boxes.size(), 1u);
    for (const std::string& file : c.refused) {
      EXPECT_NE(services.boxes[0].request.text.find(dir.Host(file)), std::string::npos) << file;
    }
  }
}

// The box lists the first five refused names, counts the rest, and gives every one with its
// reason in the detail.
TEST_F(WindowTest, TheBoxOfRefusedNamesListsFiveAndGivesEachReason) {
  Start();
  std::vector<std::string> hostPaths;
  for (int i = 0; i < 7; ++i) {
    hostPaths.push_back(dir.Host("한" + std::to_string(i) + ".mp3"));
  }
  dlg->OpenFiles(hostPaths);
  ASSERT_EQ(services.boxes.size(), 1u);
  std::string text = "次のファイルは名前を扱えないため、使えませんでした。\n";
  std::string detail;
  for (int i = 0; i < 7; ++i) {
    if (i < 5) {
      text += "\n" + hostPaths[i];
    }
    detail += (i == 0 ? "" : "\n") + hostPaths[i] +
              "\n  Shift-JIS (CP932) で書けない文字を含んでいます。";
  }
  text += "\nほか 2 件";
  EXPECT_EQ(services.boxes[0].request.text, text);
  EXPECT_EQ(services.boxes[0].request.detail, detail);
}

TEST_F(WindowTest, ACommandLineArgumentIsTakenFromTheWorkingDirectoryAsTheKernelTakesIt) {
  MakeFile("rip/1.mp3");
  MakeFile("elsewhere/");
  std::filesystem::create_directory_symlink(dir.Host("elsewhere"), dir.Host("rip/link"));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Host("rip"));
  // Through "link/..", the kernel lands beside the link's target, not beside the link.
  EXPECT_EQ(platform::ResolveCommandLinePath("1.mp3"), dir.Host("rip/1.mp3"));
  EXPECT_EQ(platform::ResolveCommandLinePath("./sub/../1.mp3"), dir.Host("rip/1.mp3"));
  EXPECT_EQ(platform::ResolveCommandLinePath("link/../x.mp3"), dir.Host("x.mp3"));
  EXPECT_EQ(platform::ResolveCommandLinePath(dir.Host("rip/1.mp3")), dir.Host("rip/1.mp3"));
  EXPECT_EQ(platform::ResolveCommandLinePath(""), "");
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace pelorin::testing
