// Where the demo reads its files: the working directory when it holds any of
// them, else the folder of the program. The choice on folders made here, then
// the real korvessa binary copied into a folder of its own and started from
// elsewhere, as someone unpacking the release would start it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo/file_folder.h"
#include "demo/startup.h"
#include "platform/os/program_folder.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs the test body in another working directory and returns to the old one.
struct WorkingDirectory {
  fs::path previous = fs::current_path();
  explicit WorkingDirectory(const fs::path& folder) { fs::current_path(folder); }
  ~WorkingDirectory() { fs::current_path(previous); }
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

struct RunResult {
  int32_t status = -1;
  std::vector<std::string> stderrLines;
};

// `PROGRAM --render out --frames FRAMES` started in dir, stderr kept line by line.
RunResult RenderFrom(const fs::path& dir, const fs::path& program, const std::string& frames) {
  const std::string command = "cd '" + dir.string() +
                              "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true '" +
                              program.string() + "' --render out --frames " + frames + " 2>&1 >/dev/null";
  RunResult run;
  std::string text;
  // In a subshell, so only the program's stderr reaches the text.
  const int32_t status = RunShell("(" + command + ")", &text);
  run.status = status;
  std::istringstream lines(text);
  // The render's closing summary ("korvessa: 1 frame in 0.4 s ...") is not about the files.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("korvessa: ", 0) != 0 || (line.find(" frame in ") == std::string::npos && line.find(" frames in ") == std::string::npos)) run.stderrLines.push_back(line);
  return run;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const char* const kNames[] = {"01.png", "aa.png", "korvessa.ogg"};
constexpr int32_t kNameCount = 3;

} // namespace

// The choice itself: which folder holds what decides where the files are read.
enum class Chosen { Working, Program, Assets };

struct ChoiceCase {
  const char* what;
  std::vector<std::string> inWorking;  // names made in the working directory
  std::vector<std::string> inProgram;  // names made in the program's folder
  std::vector<std::string> inAssets;   // names made in its assets/ folder
  bool programFolderKnown;
  Chosen expect;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class FileFolderChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FileFolderChoice, PicksTheFolderThatHoldsTheFiles) {
  const ChoiceCase& c = GetParam();
  ScopedFolder working("working");
  ScopedFolder program("program");
  fs::create_directories(program.path / "assets");
  for (const std::string& name : c.inWorking) Touch(working.path / name);
  for (const std::string& name : c.inProgram) Touch(program.path / name);
  for (const std::string& name : c.inAssets) Touch(program.path / "assets" / name);
  WorkingDirectory inside(working.path);
  const std::string programFolder = c.programFolderKnown ? program.path.string() : std::string();
  const std::string chosen = ChooseFileFolder(kNames, kNameCount, programFolder);
  switch (c.expect) {
    case Chosen::Working: EXPECT_EQ(chosen, "") << c.what << ": the working directory stays"; break;
    case Chosen::Program: EXPECT_EQ(chosen, program.path.string() + "/") << c.what; break;
    case Chosen::Assets: EXPECT_EQ(chosen, program.path.string() + "/assets/") << c.what; break;
  }
  bool here = false;
  for (const std::string& name : c.inWorking)
    for (int32_t i = 0; i < kNameCount; ++i) here = here || name == kNames[i];
  EXPECT_EQ(AnyFileFound(kNames, kNameCount, programFolder), here || c.expect != Chosen::Working) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FileFolderChoice,
    testing::Values(
        ChoiceCase{"all files here and beside the program", {"01.png", "aa.png", "korvessa.ogg"},
                   {"01.png", "aa.png", "korvessa.ogg"}, {}, true, Chosen::Working},
        ChoiceCase{"only the music here", {"korvessa.ogg"}, {"01.png", "aa.png"}, {}, true, Chosen::Working},
        ChoiceCase{"only an unused picture here", {"aa.png"}, {"01.png", "korvessa.ogg"}, {}, true, Chosen::Working},
        ChoiceCase{"nothing here, all beside the program", {}, {"01.png", "aa.png", "korvessa.ogg"}, {}, true,
                   Chosen::Program},
        ChoiceCase{"nothing here, one picture beside the program", {}, {"aa.png"}, {}, true, Chosen::Program},
        ChoiceCase{"nothing here, only other files beside the program", {"notes.txt"}, {"02.jpg"}, {}, true,
                   Chosen::Working},
        ChoiceCase{"nothing here or beside, all in assets/ (the build's layout)", {}, {},
                   {"01.png", "aa.png", "korvessa.ogg"}, true, Chosen::Assets},
        ChoiceCase{"nothing here or beside, the music in assets/", {}, {"02.jpg"}, {"korvessa.ogg"}, true,
                   Chosen::Assets},
        ChoiceCase{"beside the program before assets/", {}, {"01.png"}, {"01.png", "korvessa.ogg"}, true,
                   Chosen::Program},
        ChoiceCase{"here before assets/", {"aa.png"}, {}, {"01.png", "korvessa.ogg"}, true, Chosen::Working},
        ChoiceCase{"nothing anywhere", {}, {}, {}, true, Chosen::Working},
        ChoiceCase{"program folder unknown", {}, {"01.png", "korvessa.ogg"}, {"01.png"}, false, Chosen::Working}));

TEST(FileFolderChoice, AnEntryThatCannotBeReadStillKeepsTheWorkingDirectory) {
  // A dangling link named like a picture: the load reports it where the user
  // put it, instead of the demo quietly reading another folder.
  ScopedFolder working("dangling");
  ScopedFolder program("dangling-program");
  fs::create_symlink(working.path / "missing-target.png", working.path / "03.png");
  Touch(program.path / "03.png");
  WorkingDirectory inside(working.path);
  const char* const names[] = {"03.png"};
  EXPECT_EQ(ChooseFileFolder(names, 1, program.path.string()), "");
}

TEST(ProgramFolder, IsTheFolderOfTheTestBinary) {
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(ProgramFolder(), self.parent_path().string());
}

// The real binary, copied with the demo's files into a folder of its own.
class UnpackedDemo : public testing::Test {
protected:
  ScopedFolder scratch{"unpacked"};
  fs::path demoFolder = scratch.path / "korvessa";
  fs::path program = demoFolder / "korvessa";
  fs::path elsewhere = scratch.path / "elsewhere";

  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(KORVESSA_ASSET_DIR) / kMusicFile)) << "the build made no demo files";
    fs::create_directories(demoFolder);
    fs::create_directories(elsewhere);
    fs::copy_file(KORVESSA_BINARY, program);
    for (int32_t i = 0; i < kPictureFileCount; ++i)
      fs::copy_file(fs::path(KORVESSA_ASSET_DIR) / kPictureFiles[i], demoFolder / kPictureFiles[i]);
    fs::copy_file(fs::path(KORVESSA_ASSET_DIR) / kMusicFile, demoFolder / kMusicFile);
  }
};

// Frame 600 is in the first scene after its picture appears, so a missing
// picture would change the frame, and a missing music file the sound.
constexpr const char* kFrames = "600:600";

TEST_F(UnpackedDemo, StartedFromAnotherFolderReadsTheFilesBesideItself) {
  const RunResult inside = RenderFrom(demoFolder, program, kFrames);
  ASSERT_EQ(inside.status, 0) << Joined(inside.stderrLines);
  EXPECT_TRUE(inside.stderrLines.empty()) << "run in its own folder it says nothing:\n" << Joined(inside.stderrLines);

  const RunResult outside = RenderFrom(elsewhere, program, kFrames);
  ASSERT_EQ(outside.status, 0) << Joined(outside.stderrLines);
  ASSERT_EQ(outside.stderrLines.size(), 1u) << "only the line naming the folder:\n" << Joined(outside.stderrLines);
  EXPECT_EQ(outside.stderrLines[0],
            "korvessa: none of the pictures or music in the working directory; reading them from " +
                demoFolder.string());

  for (const char* file : {"frame-00600.png", "audio.wav"}) {
    const std::vector<uint8_t> a = ReadFileBytes(demoFolder / "out" / file);
    ASSERT_FALSE(a.empty()) << file;
    EXPECT_EQ(a, ReadFileBytes(elsewhere / "out" / file)) << file << " differs between the two starts";
  }
}

TEST_F(UnpackedDemo, StartedThroughALinkReadsTheFilesBesideTheRealProgram) {
  fs::create_symlink(program, elsewhere / "korvessa-link");
  const RunResult run = RenderFrom(elsewhere, elsewhere / "korvessa-link", kFrames);
  ASSERT_EQ(run.status, 0) << Joined(run.stderrLines);
  ASSERT_EQ(run.stderrLines.size(), 1u) << Joined(run.stderrLines);
  EXPECT_NE(run.stderrLines[0].find("reading them from " + demoFolder.string()), std::string::npos)
      << run.stderrLines[0];
}

TEST_F(UnpackedDemo, AWorkingDirectoryWithOneOfTheFilesIsReadAsBefore) {
  // Only the music here: the pictures are missing and said to be, by their
  // own names; nothing is read from beside the program.
  fs::copy_file(demoFolder / kMusicFile, elsewhere / kMusicFile);
  const RunResult run = RenderFrom(elsewhere, program, kFrames);
  ASSERT_EQ(run.status, 0) << Joined(run.stderrLines);
  ASSERT_EQ(run.stderrLines.size(), static_cast<size_t>(kPictureFileCount)) << Joined(run.stderrLines);
  for (int32_t i = 0; i < kPictureFileCount; ++i)
    EXPECT_EQ(run.stderrLines[i], "korvessa: " + std::string(kPictureFiles[i]) + ": cannot open: No such file or directory");
}

// The build's own layout: build/korvessa and the files in build/assets/,
// started from the clone's root.
TEST_F(UnpackedDemo, StartedFromAnotherFolderReadsTheFilesInAssetsBesideItself) {
  const fs::path assets = demoFolder / "assets";
  fs::create_directories(assets);
  for (const auto& entry : fs::directory_iterator(demoFolder))
    if (entry.is_regular_file() && entry.path() != program) fs::rename(entry.path(), assets / entry.path().filename());
  const RunResult run = RenderFrom(elsewhere, program, kFrames);
  ASSERT_EQ(run.status, 0) << Joined(run.stderrLines);
  ASSERT_EQ(run.stderrLines.size(), 1u) << "only the line naming the folder:\n" << Joined(run.stderrLines);
  EXPECT_EQ(run.stderrLines[0],
            "korvessa: none of the pictures or music in the working directory; reading them from " + assets.string());
  EXPECT_GT(ReadFileBytes(elsewhere / "out" / "audio.wav").size(), 44u);
}

// A render with none of the files anywhere would make black, silent frames:
// it is refused in one line before anything is made.
TEST_F(UnpackedDemo, WithNoFilesAnywhereARenderIsRefusedInOneLine) {
  for (const auto& entry : fs::directory_iterator(demoFolder))
    if (entry.path() != program) fs::remove(entry.path());
  const RunResult run = RenderFrom(elsewhere, program, kFrames);
  EXPECT_EQ(run.status, 1) << Joined(run.stderrLines);
  ASSERT_EQ(run.stderrLines.size(), 1u) << Joined(run.stderrLines);
  EXPECT_EQ(run.stderrLines[0], "korvessa: none of the ten pictures and no korvessa.ogg in the working directory, in " +
                                    demoFolder.string() + "/ or in " + demoFolder.string() +
                                    "/assets/; nothing to render");
  EXPECT_FALSE(fs::exists(elsewhere / "out")) << "nothing made";
}
