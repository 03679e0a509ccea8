#include "demo/video_export.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int32_t kAudioFd = 3;           // ffmpeg reads the audio as pipe:3
constexpr int32_t kErrorTailLines = 8;    // ffmpeg lines shown on a failure
constexpr int32_t kFirstFreeFd = 10;      // above the child's standard descriptors and pipe:3
constexpr const char* kSystemFolders = "/usr/local/bin:/usr/bin:/bin"; // searched when PATH is unset
constexpr const char* kInstallHint = "install it with: sudo apt-get install ffmpeg";
// Sample rates the AAC encoder takes; others are resampled to 48 kHz.
constexpr int32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr int32_t kOpusRate = 48000;
constexpr int kFfmpegInterrupted = 255;   // ffmpeg's exit status after SIGINT or SIGTERM

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Extension(const std::string& path) { return Lowercase(fs::path(path).extension().string()); }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

struct AudioQueue {
  std::deque<std::vector<int16_t>> blocks;
  bool closed = false;
};

// Last lines of ffmpeg's log, progress rewrites (carriage returns) split apart.
std::vector<std::string> LastLines(FILE* log, int32_t count) {
  std::string text;
  std::rewind(log);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, got);
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() > static_cast<size_t>(count)) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

// Runs a command with its output (stdout and stderr) captured; returns the
// wait status, or -1 when it could not start.
int RunCaptured(const std::vector<std::string>& args, std::string* output) {
  FILE* out = std::tmpfile();
  if (out == nullptr) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (spawned == 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::rewind(out);
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) output->append(buffer, got);
  }
  std::fclose(out);
  return status;
}

} // namespace

struct VideoExport {
  std::string path;
  std::string partialPath;
  VideoFormat format;
  pid_t child = -1;
  int videoFd = -1;
  FILE* log = nullptr;
  size_t frameBytes = 0;
  std::thread audioThread;
  std::thread watchdog;

  // Shared by the writers, the watchdog and the main thread.
  std::mutex lock;
  std::condition_variable audioReady;
  std::condition_variable watchdogWake;
  AudioQueue audio;
  int32_t writesWaiting = 0;   // writes under way on either pipe
  bool finishing = false;      // pipes closed, waiting for ffmpeg to end
  bool stopWatchdog = false;
  bool stalled = false;        // the watchdog stopped ffmpeg
  bool reaped = false;         // ffmpeg's exit status taken: its pid is no longer ours
  bool aborted = false;
  int waitStatus = 0;
  std::atomic<int64_t> bytesTaken{0};
  std::atomic<bool> failed{false};
  std::atomic<int> writeErrno{0};
};

namespace {

// Writes all bytes, retrying short writes; false with the reason when the
// reader has gone (EPIPE: SIGPIPE is ignored while an export runs).
bool WriteAll(VideoExport* video, int fd, const void* data, size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    ++video->writesWaiting;
  }
  const auto* at = static_cast<const uint8_t*>(data);
  bool ok = true;
  while (bytes > 0) {
    const ssize_t done = write(fd, at, bytes);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      video->writeErrno.store(done < 0 ? errno : EPIPE);
      ok = false;
      break;
    }
    video->bytesTaken.fetch_add(done);
    at += done;
    bytes -= static_cast<size_t>(done);
  }
  {
    std::lock_guard<std::mutex> guard(video->lock);
    --video->writesWaiting;
  }
  return ok;
}

void AudioWriter(VideoExport* video, int fd) {
  for (;;) {
    std::vector<int16_t> block;
    {
      std::unique_lock<std::mutex> guard(video->lock);
      video->audioReady.wait(guard, [&] { return video->audio.closed || !video->audio.blocks.empty(); });
      if (video->audio.blocks.empty()) break;
      block = std::move(video->audio.blocks.front());
      video->audio.blocks.pop_front();
    }
    if (!video->failed.load() && !WriteAll(video, fd, block.data(), block.size() * sizeof(int16_t)))
      video->failed.store(true);
  }
  close(fd);
}

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Progress is any byte taken from the pipes, or ffmpeg's file or log growing.
// Only time spent waiting for ffmpeg counts towards a stall: while korvessa
// renders, ffmpeg has nothing to take.
void Watchdog(VideoExport* video) {
  using Clock = std::chrono::steady_clock;
  int64_t lastBytes = -1, lastFile = -1, lastLog = -1;
  Clock::time_point lastProgress = Clock::now();
  std::unique_lock<std::mutex> guard(video->lock);
  while (!video->stopWatchdog) {
    video->watchdogWake.wait_for(guard, std::chrono::seconds(1));
    if (video->stopWatchdog) break;
    struct stat logInfo {};
    const int64_t bytes = video->bytesTaken.load();
    const int64_t file = FileSize(video->partialPath);
    const int64_t log = fstat(fileno(video->log), &logInfo) == 0 ? static_cast<int64_t>(logInfo.st_size) : 0;
    const bool waiting = video->writesWaiting > 0 || video->finishing;
    if (bytes != lastBytes || file != lastFile || log != lastLog || !waiting) {
      lastBytes = bytes;
      lastFile = file;
      lastLog = log;
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress >= std::chrono::seconds(kExportStallSeconds) && !video->reaped &&
               !video->stalled) {
      video->stalled = true;
      video->failed.store(true);
      kill(video->child, SIGKILL); // not yet reaped: the pid is still ffmpeg's
    }
  }
}

// Waits for ffmpeg to end and takes its exit status, once. The status is
// taken under the lock, so the watchdog and AbortVideoExport never signal a
// pid that may already belong to another process.
void ReapChild(VideoExport* video) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    if (video->reaped) return;
  }
  siginfo_t info {};
  while (waitid(P_PID, static_cast<id_t>(video->child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> guard(video->lock);
  int status = 0;
  while (waitpid(video->child, &status, 0) < 0 && errno == EINTR) {
  }
  video->waitStatus = status;
  video->reaped = true;
}

void StopWatchdog(VideoExport* video) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->stopWatchdog = true;
  }
  video->watchdogWake.notify_all();
  if (video->watchdog.joinable()) video->watchdog.join();
}

int32_t OutputAudioRate(const VideoFormat& format, const std::string& extension) {
  if (format.lossless) return format.audioRate; // FLAC takes any rate: the samples stay exact
  if (extension == ".webm") return kOpusRate;
  for (const int32_t rate : kAacRates)
    if (rate == format.audioRate) return rate;
  return 48000;
}

// One line on why ffmpeg's run failed, then its last lines.
void ReportFfmpegFailure(VideoExport* video) {
  const int status = video->waitStatus;
  char reason[160];
  if (video->stalled) {
    std::snprintf(reason, sizeof reason, "ffmpeg took no data for %d s and was stopped", kExportStallSeconds);
  } else if (WIFSIGNALED(status)) {
    std::snprintf(reason, sizeof reason, "ffmpeg was stopped by signal %d (%s)", WTERMSIG(status),
                  strsignal(WTERMSIG(status)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kFfmpegInterrupted) {
    std::snprintf(reason, sizeof reason, "ffmpeg was interrupted (exit status %d)", kFfmpegInterrupted);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::snprintf(reason, sizeof reason, "ffmpeg failed with exit status %d", WEXITSTATUS(status));
  } else {
    std::snprintf(reason, sizeof reason, "ffmpeg stopped taking data (%s)",
                  std::strerror(video->writeErrno.load() != 0 ? video->writeErrno.load() : EPIPE));
  }
  const std::vector<std::string> lines = LastLines(video->log, kErrorTailLines);
  // The telling line is ffmpeg's last one, unless that is only its closing verdict.
  std::string telling;
  for (auto line = lines.rbegin(); line != lines.rend() && telling.empty(); ++line)
    if (*line != "Conversion failed!") telling = *line;
  if (telling.empty()) {
    std::fprintf(stderr, "%s: %s; it printed nothing\n", video->path.c_str(), reason);
    return;
  }
  std::fprintf(stderr, "%s: %s: %s\n", video->path.c_str(), reason, telling.c_str());
  for (const std::string& line : lines)
    if (line != telling) std::fprintf(stderr, "  ffmpeg: %s\n", line.c_str());
}

// What ffprobe reads back from the finished file.
struct ProbedFile {
  int32_t width = 0, height = 0;
  std::string frameRate;
  int64_t videoPackets = 0;
  double videoSeconds = 0.0, audioSeconds = 0.0;
  bool hasVideo = false, hasAudio = false;
  int64_t bytes = 0;
};

std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t start = line.find('|');
  while (start != std::string::npos) {
    const size_t end = line.find('|', start + 1);
    const std::string field = line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
    start = end;
  }
  return fields;
}

double Rational(const std::string& text) {
  long long num = 0, den = 1;
  if (std::sscanf(text.c_str(), "%lld/%lld", &num, &den) != 2 || den == 0) return 0.0;
  return static_cast<double>(num) / static_cast<double>(den);
}

// Reads the file's streams and packets; a stream's length is where its last
// packet ends (encoder priming before zero does not count).
bool ProbeFile(const std::string& path, ProbedFile* probed, std::string* error) {
  const std::string ffprobe = FindCommand("ffprobe");
  std::string out;
  const int status = RunCaptured({ffprobe, "-v", "error", "-of", "compact", "-show_entries",
                                  "stream=index,codec_type,width,height,r_frame_rate,time_base:"
                                  "packet=stream_index,pts,duration",
                                  "file:" + path},
                                 &out);
  if (ffprobe.empty() || status != 0) {
    *error = "ffprobe cannot read the file back" + (out.empty() ? std::string() : ": " + out.substr(0, out.find('\n')));
    return false;
  }
  // Split into lines; ffprobe prints the packets before the streams they belong to.
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  std::map<int, std::string> types;
  std::map<int, double> timeBases;
  std::map<int, int64_t> starts, ends;
  for (const std::string& line : lines) {
    if (line.rfind("stream|", 0) != 0) continue;
    const std::map<std::string, std::string> fields = Fields(line);
    const int index = std::atoi(fields.count("index") ? fields.at("index").c_str() : "-1");
    types[index] = fields.count("codec_type") ? fields.at("codec_type") : "";
    timeBases[index] = fields.count("time_base") ? Rational(fields.at("time_base")) : 0.0;
    if (types[index] == "video") {
      probed->hasVideo = true;
      probed->width = std::atoi(fields.count("width") ? fields.at("width").c_str() : "0");
      probed->height = std::atoi(fields.count("height") ? fields.at("height").c_str() : "0");
      probed->frameRate = fields.count("r_frame_rate") ? fields.at("r_frame_rate") : "";
    } else if (types[index] == "audio") {
      probed->hasAudio = true;
    }
  }
  for (const std::string& line : lines) {
    if (line.rfind("packet|", 0) != 0) continue;
    const std::map<std::string, std::string> fields = Fields(line);
    if (!fields.count("stream_index") || !fields.count("pts")) continue;
    const int index = std::atoi(fields.at("stream_index").c_str());
    const int64_t pts = std::strtoll(fields.at("pts").c_str(), nullptr, 10);
    const int64_t duration = fields.count("duration") ? std::strtoll(fields.at("duration").c_str(), nullptr, 10) : 0;
    ends[index] = std::max(ends.count(index) ? ends[index] : pts + duration, pts + duration);
    starts[index] = std::min(starts.count(index) ? starts[index] : pts, pts);
    if (types.count(index) && types[index] == "video") ++probed->videoPackets;
  }
  // Both streams are measured from the first frame's time: Matroska shifts
  // everything by the sound encoder's priming, MP4 starts the frames at zero.
  double origin = 0.0;
  for (const auto& [index, type] : types)
    if (type == "video" && starts.count(index)) origin = static_cast<double>(starts[index]) * timeBases[index];
  for (const auto& [index, type] : types) {
    const double end = static_cast<double>(ends.count(index) ? ends[index] : 0) * timeBases[index];
    if (type == "video") probed->videoSeconds = end - origin;
    if (type == "audio") probed->audioSeconds = end - origin;
  }
  probed->bytes = FileSize(path);
  return true;
}

// Checks the read-back file against what was asked for; "" when it matches.
std::string Mismatch(const ProbedFile& probed, const VideoFormat& format, const std::string& extension) {
  const double frameSeconds = 1.0 / format.framesPerSecond;
  const double wanted = static_cast<double>(format.frames) * frameSeconds;
  // One frame, and Matroska's millisecond timestamps.
  const double slack = frameSeconds + 0.0015;
  // Matroska keeps no end trimming for AAC: its last packet may run up to
  // one packet (1024 samples) past the sound.
  const double audioSlack =
      slack + (extension == ".mkv" && !format.lossless ? 1024.0 / OutputAudioRate(format, extension) : 0.0);
  char text[200];
  if (!probed.hasVideo) return "no video stream";
  if (!probed.hasAudio) return "no audio stream";
  if (probed.width != format.width || probed.height != format.height) {
    std::snprintf(text, sizeof text, "frames of %dx%d, not %dx%d", probed.width, probed.height, format.width,
                  format.height);
    return text;
  }
  if (probed.frameRate != std::to_string(format.framesPerSecond) + "/1")
    return "frame rate " + probed.frameRate + ", not " + std::to_string(format.framesPerSecond) + "/1";
  if (probed.videoPackets != format.frames) {
    std::snprintf(text, sizeof text, "%" PRId64 " frames, not %" PRId64, probed.videoPackets, format.frames);
    return text;
  }
  if (std::fabs(probed.videoSeconds - wanted) > slack || std::fabs(probed.audioSeconds - wanted) > audioSlack ||
      std::fabs(probed.videoSeconds - probed.audioSeconds) > audioSlack) {
    std::snprintf(text, sizeof text, "video of %.3f s and sound of %.3f s for %.3f s of frames", probed.videoSeconds,
                  probed.audioSeconds, wanted);
    return text;
  }
  return "";
}

} // namespace

LetterBox FitPicture(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) {
  LetterBox box;
  // Integer arithmetic: the narrower fit decides, the other side follows, rounded to even.
  if (static_cast<int64_t>(width) * sourceHeight <= static_cast<int64_t>(height) * sourceWidth) {
    box.width = width;
    box.height = static_cast<int32_t>((static_cast<int64_t>(width) * sourceHeight + sourceWidth) / (2 * sourceWidth) * 2);
  } else {
    box.height = height;
    box.width = static_cast<int32_t>((static_cast<int64_t>(height) * sourceWidth + sourceHeight) / (2 * sourceHeight) * 2);
  }
  box.width = std::min(box.width, width);
  box.height = std::min(box.height, height);
  box.x = (width - box.width) / 4 * 2; // even, so the 4:2:0 chroma stays aligned
  box.y = (height - box.height) / 4 * 2;
  return box;
}

bool IsVideoPath(const std::string& path) {
  const std::string extension = Extension(path);
  return extension == ".mp4" || extension == ".mkv" || extension == ".webm";
}

bool IsMkvPath(const std::string& path) { return Extension(path) == ".mkv"; }

bool IsOtherVideoPath(const std::string& path) {
  // Video files we do not write: a target named so is a mistake, not a folder to fill with PNG frames.
  static const char* const kOtherVideoExtensions[] = {".avi", ".mov", ".gif", ".mpg", ".mpeg",
                                                      ".wmv", ".flv", ".ogv", ".m4v", ".ts"};
  const std::string extension = Extension(path);
  for (const char* other : kOtherVideoExtensions)
    if (extension == other) return true;
  return false;
}

std::string FindCommand(const std::string& name) {
  const char* pathList = std::getenv("PATH");
  const std::string paths = pathList != nullptr ? pathList : kSystemFolders;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string dir = end > start ? paths.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string FindFfmpeg() { return FindCommand("ffmpeg"); }

bool CheckVideoTarget(const std::string& path) {
  for (const char* command : {"ffmpeg", "ffprobe"}) {
    if (FindCommand(command).empty()) {
      std::fprintf(stderr, "korvessa: video export needs the %s command; %s\n", command, kInstallHint);
      return false;
    }
  }
  const fs::path target(path);
  if (!target.has_filename() || target.filename() == "." || target.filename() == "..") {
    std::fprintf(stderr, "%s: not a file name\n", path.c_str());
    return false;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "%s: is a folder; give a file name for the video\n", path.c_str());
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      std::fprintf(stderr, "%s: exists and is not a regular file\n", path.c_str());
      return false;
    }
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create the folder %s: %s\n", path.c_str(), folder.c_str(), error.message().c_str());
    return false;
  }
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t nameLength = target.filename().string().size();
  if (nameMax > 0 && nameLength > static_cast<size_t>(nameMax)) {
    std::fprintf(stderr, "%s: the file name has %zu bytes; this file system allows %ld\n", path.c_str(), nameLength,
                 nameMax);
    return false;
  }
  // A file of our own in the folder shows it takes files (a read-only or
  // special file system refuses here, not after the render).
  const std::string probe = (folder / (".korvessa-" + std::to_string(getpid()) + ".check")).string();
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot create a file in %s: %s\n", path.c_str(), folder.c_str(), std::strerror(errno));
    return false;
  }
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
  }
  if (path.size() >= PATH_MAX) {
    std::fprintf(stderr, "%s: the path is longer than the system allows (%d bytes)\n", path.c_str(), PATH_MAX);
    return false;
  }
  return true;
}

VideoExport* StartVideoExport(const std::string& path, const VideoFormat& format) {
  if (!CheckVideoTarget(path)) return nullptr;
  const std::string ffmpeg = FindFfmpeg();
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  auto* video = new VideoExport;
  video->path = path;
  video->format = format;
  video->frameBytes = static_cast<size_t>(format.sourceWidth) * format.sourceHeight * 3;
  // Reserve a temporary name of this process's own beside the target; its
  // creation also shows the folder takes files. ffmpeg then writes over it.
  for (int32_t attempt = 0; attempt < 100 && video->partialPath.empty(); ++attempt) {
    const std::string name = ".korvessa-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".partial";
    const std::string candidate = (folder / name).string();
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      video->partialPath = candidate;
    } else if (errno != EEXIST) {
      std::fprintf(stderr, "%s: cannot create a file in %s: %s\n", path.c_str(), folder.c_str(), std::strerror(errno));
      delete video;
      return nullptr;
    }
  }
  if (video->partialPath.empty()) {
    std::fprintf(stderr, "%s: no free temporary name in %s\n", path.c_str(), folder.c_str());
    delete video;
    return nullptr;
  }

  std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  const std::vector<std::string> settings = VideoEncoderArguments(format, Extension(path));
  // Raw inputs need no probing (an option of each input): while ffmpeg probes
  // the sound it reads no frames, and a packet of sound it waits for may still
  // be behind a frame it has not taken.
  args.insert(args.end(), {"-nofind_stream_info", "-thread_queue_size", "64", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                           std::to_string(format.sourceWidth) + "x" + std::to_string(format.sourceHeight),
                           "-framerate", std::to_string(format.framesPerSecond), "-i", "pipe:0",
                           "-nofind_stream_info", "-thread_queue_size", "1024", "-f", "s16le", "-ar", std::to_string(format.audioRate),
                           "-ac", std::to_string(format.audioChannels), "-i", "pipe:" + std::to_string(kAudioFd),
                           "-map", "0:v", "-map", "1:a"});
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back("file:" + video->partialPath);

  int videoPipe[2] = {-1, -1};
  int audioPipe[2] = {-1, -1};
  video->log = std::tmpfile();
  if (video->log == nullptr || pipe2(videoPipe, O_CLOEXEC) != 0 || pipe2(audioPipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%s: cannot set up the pipes to ffmpeg: %s\n", path.c_str(), std::strerror(errno));
    unlink(video->partialPath.c_str());
    delete video; // descriptors close with the process on this rare path
    return nullptr;
  }
  // The child's descriptors 0..3 are set by dup2 in turn; sources are first
  // moved above that range so no dup2 overwrites a later one's source.
  const int videoSource = fcntl(videoPipe[0], F_DUPFD_CLOEXEC, kFirstFreeFd);
  const int audioSource = fcntl(audioPipe[0], F_DUPFD_CLOEXEC, kFirstFreeFd);
  const int logSource = fcntl(fileno(video->log), F_DUPFD_CLOEXEC, kFirstFreeFd);
  close(videoPipe[0]);
  close(audioPipe[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, videoSource, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, logSource, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, logSource, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, audioSource, kAudioFd);
  // Nothing else of ours reaches ffmpeg: a descriptor some library opened
  // without close-on-exec would otherwise keep a pipe of ours alive in it.
  posix_spawn_file_actions_addclosefrom_np(&actions, kAudioFd + 1);
  // ffmpeg starts with default signal handling, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A reader that quits must not kill us with SIGPIPE: the write fails instead.
  signal(SIGPIPE, SIG_IGN);
  const int spawned = posix_spawn(&video->child, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(videoSource);
  close(audioSource);
  close(logSource);
  if (spawned != 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", path.c_str(), ffmpeg.c_str(), std::strerror(spawned));
    close(videoPipe[1]);
    close(audioPipe[1]);
    std::fclose(video->log);
    unlink(video->partialPath.c_str());
    delete video;
    return nullptr;
  }
  video->videoFd = videoPipe[1];
  video->audioThread = std::thread(AudioWriter, video, audioPipe[1]);
  video->watchdog = std::thread(Watchdog, video);
  return video;
}

std::vector<std::string> VideoEncoderArguments(const VideoFormat& format, const std::string& extension) {
  const std::string outRate = std::to_string(OutputAudioRate(format, extension));
  // Unprobed raw input carries no frame rate of its own: the output states it.
  std::vector<std::string> args = {"-r", std::to_string(format.framesPerSecond)};
  if (format.lossless) {
    // Planar RGB holds the rendered pixels exactly; FFV1 version 3 codes
    // slices in parallel and checks each with a CRC.
    args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-slicecrc", "1", "-g", "1", "-pix_fmt", "gbrp",
            "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-colorspace", "rgb", "-color_range", "pc",
            "-c:a", "flac", "-ar", outRate, "-f", "matroska"});
    return args;
  }
  // RGB to limited-range BT.709 by the scaler, with a sharp (Lanczos) scale
  // and black padding when the frame is not the demo's own size.
  std::string filter = "scale=";
  if (format.width != format.sourceWidth || format.height != format.sourceHeight) {
    const LetterBox box = FitPicture(format.sourceWidth, format.sourceHeight, format.width, format.height);
    filter += "w=" + std::to_string(box.width) + ":h=" + std::to_string(box.height) + ":";
    filter += "flags=lanczos+accurate_rnd+full_chroma_int:out_color_matrix=bt709:out_range=tv";
    filter += ",pad=w=" + std::to_string(format.width) + ":h=" + std::to_string(format.height) +
              ":x=" + std::to_string(box.x) + ":y=" + std::to_string(box.y) + ":color=black";
  } else {
    filter += "flags=lanczos+accurate_rnd+full_chroma_int:out_color_matrix=bt709:out_range=tv";
  }
  args.insert(args.end(), {"-vf", filter, "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc",
                           "bt709", "-colorspace", "bt709", "-color_range", "tv"});
  if (extension == ".webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime",
                             "-cpu-used", "8", "-row-mt", "1", "-g", "30",
                             "-c:a", "libopus", "-b:a", "160k", "-ar", outRate, "-f", "webm"});
    return args;
  }
  // Delivery H.264: High profile, a closed GOP of half a second, AAC-LC.
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-profile:v", "high",
                           "-g", "30", "-keyint_min", "30", "-sc_threshold", "0", "-flags", "+cgop",
                           "-c:a", "aac", "-profile:a", "aac_low", "-b:a", "192k", "-ar", outRate});
  if (extension == ".mp4") {
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else {
    args.insert(args.end(), {"-f", "matroska"});
  }
  return args;
}

void QueueVideoAudio(VideoExport* video, const int16_t* samples, int64_t sampleFrames) {
  if (sampleFrames <= 0) return;
  {
    std::lock_guard<std::mutex> guard(video->lock);
    if (video->audio.closed) return;
    video->audio.blocks.emplace_back(samples, samples + sampleFrames * video->format.audioChannels);
  }
  video->audioReady.notify_one();
}

bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb) {
  if (video->failed.load()) return false;
  if (!WriteAll(video, video->videoFd, rgb, video->frameBytes)) video->failed.store(true);
  return !video->failed.load();
}

void AbortVideoExport(VideoExport* video) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->aborted = true;
    video->failed.store(true);
    if (!video->reaped) kill(video->child, SIGKILL);
  }
  ReapChild(video);
  unlink(video->partialPath.c_str());
}

bool FinishVideoExport(VideoExport* video, bool ok) {
  if (!ok) AbortVideoExport(video);
  close(video->videoFd);
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->audio.closed = true;
  }
  video->audioReady.notify_one();
  video->audioThread.join();
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->finishing = true;
  }
  ReapChild(video);
  StopWatchdog(video);

  bool complete = false;
  bool keepPartial = false;
  if (!video->aborted) {
    const int status = video->waitStatus;
    if (video->stalled || video->failed.load() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ReportFfmpegFailure(video);
    } else {
      ProbedFile probed;
      std::string problem;
      if (!ProbeFile(video->partialPath, &probed, &problem)) {
        keepPartial = true;
      } else {
        problem = Mismatch(probed, video->format, Extension(video->path));
        keepPartial = !problem.empty();
      }
      if (keepPartial) {
        std::fprintf(stderr, "%s: the finished file does not check out: %s; kept as %s\n", video->path.c_str(),
                     problem.c_str(), video->partialPath.c_str());
      } else if (std::rename(video->partialPath.c_str(), video->path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot move the finished video into place: %s\n", video->path.c_str(),
                     std::strerror(errno));
      } else {
        complete = true;
        const double seconds = probed.videoSeconds;
        std::fprintf(stderr, "korvessa: %s: %.1f MB, %" PRId64 " frames of %dx%d at %s fps, %.2f s, %.1f Mbit/s\n",
                     video->path.c_str(), static_cast<double>(probed.bytes) / 1e6, probed.videoPackets, probed.width,
                     probed.height, probed.frameRate.substr(0, probed.frameRate.find('/')).c_str(), seconds,
                     seconds > 0.0 ? static_cast<double>(probed.bytes) * 8.0 / seconds / 1e6 : 0.0);
      }
    }
  }
  if (!complete && !keepPartial) unlink(video->partialPath.c_str());
  std::fclose(video->log);
  delete video;
  return complete;
}
