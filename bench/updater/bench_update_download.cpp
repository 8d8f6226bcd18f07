// Download and signature check of one update package: the updater (streamed to a file, checked
// as it arrives) beside curl fetching the same file and the minisign tool verifying it. The two
// alternate in one run; the medians and their ratio are printed.
//
//   bench_update_download <package url> <signature file> <public key file> <CA file>
//                         <curl> <minisign> <work folder> [repetitions]

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "facilities/http_update_transport.hpp"
#include "facilities/update_service.hpp"

// POSIX leaves this declaration to the program. run passes it on so that child processes get this
// process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace scrivan::framework::detail;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// bits is the number of bits waiting to be written, minus 6, so a character is due whenever it
// reaches 0. For "Ma", M leaves 2 and writes T, a leaves 4 and writes W, and the remaining four
// bits become E after the loop. Padding then gives "TWE=". value may wrap on long input, which is
// harmless because only its low bits are read.
std::string base64(const std::string& text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (unsigned char c : text) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(kAlphabet[(value >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6)
    out.push_back(kAlphabet[((value << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4 != 0)
    out.push_back('=');
  return out;
}

// Returns true only for a normal exit with status 0, so a child ended by a signal counts as a
// failure. There is no search of PATH: the first element must be a path to the program. The
// pointers in args refer to the strings in argv, which outlive the spawn call.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return false;
  int status = 0;
  // Waits for the child to end, so the caller's timing covers its whole run.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's order is kept. An even count averages the middle two: 4, 1,
// 3, 2 gives 2.5. values must not be empty, which main ensures by running at least one round.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s <url> <signature file> <public key file> <CA file> <curl> <minisign> "
                 "<work folder> [repetitions]\n",
                 argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const fs::path signature_file = argv[2], key_file = argv[3], work = argv[7];
  const std::string ca_file = argv[4], curl = argv[5], minisign = argv[6];
  // Text that is not a number reads as 0 and is raised to 1.
  const int repetitions = argc > 8 ? std::max(1, std::atoi(argv[8])) : 7;

  UpdaterSettings settings;
  auto key = parse_public_key_file(read_text(key_file));
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 1;
  }
  settings.key = *key;
  settings.download_folder = work / "updater";
  AvailableUpdate update;
  // The signature travels as base64 of the whole signature file, while minisign below reads that
  // same file directly.
  update.package = {url, base64(read_text(signature_file))};
  update.release.version = *scrivan::config::parse_semantic_version("1.0.0");
  // One transport serves all rounds, whereas curl starts as a new process in each.
  HttpUpdateTransport transport;
  const auto curl_file = (work / "curl-package").string();

  std::vector<double> updater_times, tool_times;
  for (int round = 0; round < repetitions; ++round) {
    auto start = Clock::now();
    {
      auto package = download_update(settings, update, {}, {}, transport);
      if (!package) {
        std::fprintf(stderr, "updater: %s\n", package.error().c_str());
        return 1;
      }
    }  // the verified file is removed with its object, as a closed download is
    updater_times.push_back(seconds_since(start));

    start = Clock::now();
    // With --fail an HTTP error makes curl exit with a failure, and the || then skips minisign, so
    // an error page is never checked as if it were the package.
    if (!run({curl, "-sS", "--fail", "--cacert", ca_file, "-o", curl_file, url}) ||
        !run({minisign, "-q", "-V", "-m", curl_file, "-x", signature_file.string(), "-p",
              key_file.string()})) {
      std::fprintf(stderr, "curl or minisign failed\n");
      return 1;
    }
    // Removed before the clock is read, so both sides pay for deleting their file.
    fs::remove(curl_file);
    tool_times.push_back(seconds_since(start));
    std::printf("round %d: updater %.3f s, curl + minisign %.3f s\n", round + 1,
                updater_times.back(), tool_times.back());
  }
  // This is a ratio of medians, not a median of per-round ratios: medians of 1.2 s and 1.5 s print
  // 0.800. A failed round returns early, so both lists have the same length here.
  const double updater = median(updater_times), tools = median(tool_times);
  std::printf("median of %d: updater %.3f s, curl + minisign %.3f s, ratio updater / tools %.3f\n",
              repetitions, updater, tools, updater / tools);
  return 0;
}
