#include "demo/video_export.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int32_t kAudioFd = 3;           // ffmpeg reads the audio as pipe:3
constexpr int32_t kErrorTailLines = 8;    // ffmpeg lines shown on a failure
constexpr int32_t kFirstFreeFd = 10;      // above the child's standard descriptors and pipe:3

struct AudioQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::vector<int16_t>> blocks;
  bool closed = false;
};

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Extension(const std::string& path) { return Lowercase(std::filesystem::path(path).extension().string()); }

// Writes all bytes, retrying short writes; false when the reader has gone.
bool WriteAll(int fd, const void* data, size_t bytes) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t done = write(fd, at, bytes);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    at += done;
    bytes -= static_cast<size_t>(done);
  }
  return true;
}

void AudioWriter(AudioQueue* queue, int fd, bool* failed) {
  for (;;) {
    std::vector<int16_t> block;
    {
      std::unique_lock<std::mutex> guard(queue->lock);
      queue->ready.wait(guard, [&] { return queue->closed || !queue->blocks.empty(); });
      if (queue->blocks.empty()) break;
      block = std::move(queue->blocks.front());
      queue->blocks.pop_front();
    }
    if (!*failed && !WriteAll(fd, block.data(), block.size() * sizeof(int16_t))) *failed = true;
  }
  close(fd);
}

std::string LastLines(FILE* log, int32_t count) {
  std::string text;
  std::rewind(log);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, got);
  // ffmpeg rewrites its progress line with carriage returns.
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string tail;
  const size_t first = lines.size() > static_cast<size_t>(count) ? lines.size() - count : 0;
  for (size_t i = first; i < lines.size(); ++i) tail += "  ffmpeg: " + lines[i] + "\n";
  return tail;
}

} // namespace

struct VideoExport {
  std::string path;
  std::string partialPath;
  pid_t child = -1;
  int videoFd = -1;
  FILE* log = nullptr;
  AudioQueue audio;
  std::thread audioThread;
  bool audioFailed = false;
  bool videoFailed = false;
  size_t frameBytes = 0;
  int32_t audioChannels = 2;
};

bool IsVideoPath(const std::string& path) {
  const std::string extension = Extension(path);
  return extension == ".mp4" || extension == ".mkv" || extension == ".webm";
}

std::string FindFfmpeg() {
  const char* pathList = std::getenv("PATH");
  if (pathList == nullptr) return "";
  std::string paths = pathList;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string dir = end > start ? paths.substr(start, end - start) : ".";
    const std::string candidate = dir + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

VideoExport* StartVideoExport(const std::string& path, int32_t width, int32_t height, int32_t framesPerSecond,
                              int32_t audioRate, int32_t audioChannels) {
  const std::string ffmpeg = FindFfmpeg();
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "korvessa: video export needs the ffmpeg command; install it with: sudo apt-get install ffmpeg\n");
    return nullptr;
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "%s: the folder %s does not exist\n", path.c_str(), folder.string().c_str());
    return nullptr;
  }

  auto* video = new VideoExport;
  video->path = path;
  // Hidden partial name beside the target (built with append: GCC 12 warns falsely on chained +).
  std::string partialName = ".";
  partialName.append(target.filename().string()).append(".partial");
  video->partialPath = (folder / partialName).string();
  video->frameBytes = static_cast<size_t>(width) * height * 3;
  video->audioChannels = audioChannels;
  const bool webm = Extension(path) == ".webm";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {
      ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      // Raw inputs need no probing; probing the audio pipe would wait for
      // seconds of sound while the video pipe is full.
      "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", std::to_string(framesPerSecond), "-i", "pipe:0",
      "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "1024",
      "-f", "s16le", "-ar", std::to_string(audioRate), "-ac", std::to_string(audioChannels),
      "-i", "pipe:" + std::to_string(kAudioFd),
      "-map", "0:v", "-map", "1:a"};
  if (webm) {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "32", "-b:v", "0",
                             "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                             "-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-crf", "18",
                             "-c:a", "aac", "-b:a", "192k"});
    if (Extension(path) == ".mp4") {
      args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
      args.insert(args.end(), {"-f", "matroska"});
    }
  }
  args.push_back(video->partialPath);

  int videoPipe[2] = {-1, -1};
  int audioPipe[2] = {-1, -1};
  video->log = std::tmpfile();
  if (video->log == nullptr || pipe2(videoPipe, O_CLOEXEC) != 0 || pipe2(audioPipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%s: cannot set up the pipes to ffmpeg: %s\n", path.c_str(), std::strerror(errno));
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
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&video->child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(videoSource);
  close(audioSource);
  close(logSource);
  if (spawned != 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", path.c_str(), ffmpeg.c_str(), std::strerror(spawned));
    close(videoPipe[1]);
    close(audioPipe[1]);
    std::fclose(video->log);
    delete video;
    return nullptr;
  }
  // A reader that quits must not kill us with SIGPIPE: the write fails instead.
  signal(SIGPIPE, SIG_IGN);
  video->videoFd = videoPipe[1];
  video->audioThread = std::thread(AudioWriter, &video->audio, audioPipe[1], &video->audioFailed);
  return video;
}

bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb, const int16_t* samples, int64_t sampleFrames) {
  if (video->videoFailed || video->audioFailed) return false;
  if (sampleFrames > 0) {
    std::lock_guard<std::mutex> guard(video->audio.lock);
    video->audio.blocks.emplace_back(samples, samples + sampleFrames * video->audioChannels);
    video->audio.ready.notify_one();
  }
  if (!WriteAll(video->videoFd, rgb, video->frameBytes)) video->videoFailed = true;
  return !video->videoFailed;
}

bool FinishVideoExport(VideoExport* video, bool ok) {
  close(video->videoFd);
  {
    std::lock_guard<std::mutex> guard(video->audio.lock);
    video->audio.closed = true;
    video->audio.ready.notify_one();
  }
  video->audioThread.join();
  if (!ok) kill(video->child, SIGTERM);
  int status = 0;
  while (waitpid(video->child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ffmpegOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  bool complete = ok && ffmpegOk && !video->videoFailed && !video->audioFailed;
  if (ok && !complete) {
    std::fprintf(stderr, "%s: ffmpeg failed (%s %d):\n%s", video->path.c_str(),
                 WIFEXITED(status) ? "exit status" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                 LastLines(video->log, kErrorTailLines).c_str());
  }
  std::error_code error;
  if (complete) {
    std::filesystem::rename(video->partialPath, video->path, error);
    if (error) {
      std::fprintf(stderr, "%s: cannot move the finished video into place: %s\n", video->path.c_str(),
                   error.message().c_str());
      complete = false;
    }
  }
  if (!complete) std::filesystem::remove(video->partialPath, error);
  std::fclose(video->log);
  delete video;
  return complete;
}
