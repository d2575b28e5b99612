#include "sweep/shard.h"

#include <charconv>
#include <string_view>

namespace {

bool readCount(std::string_view text, std::size_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty();
}

}  // namespace

bool parseShard(const std::string& text, Shard& shard, std::string& error) {
  const std::string_view whole(text);
  const std::size_t slash = whole.find('/');
  Shard read{};
  if (slash == std::string_view::npos || !readCount(whole.substr(0, slash), read.index) ||
      !readCount(whole.substr(slash + 1), read.count) || read.index >= read.count) {
    error = "--shard needs I/K with 0 <= I < K, not '" + text + "'";
    return false;
  }
  shard = read;
  return true;
}

bool shardFromEnvironment(const char* (*get)(const char*), Shard& shard, std::string& error) {
  const char* id = get("SLURM_ARRAY_TASK_ID");
  const char* count = get("SLURM_ARRAY_TASK_COUNT");
  if (id == nullptr || count == nullptr) {
    shard = wholeSweep;
    return true;
  }
  const char* min = get("SLURM_ARRAY_TASK_MIN");
  std::size_t taskId = 0;
  std::size_t taskMin = 0;
  Shard read{};
  if (!readCount(id, taskId) || !readCount(count, read.count) ||
      (min != nullptr && !readCount(min, taskMin)) || taskId < taskMin ||
      taskId - taskMin >= read.count) {
    error = std::string("the Slurm array task ") + id + " of " + count +
            " tasks makes no share of the runs: give the array as --array=0-(K-1), or --shard";
    return false;
  }
  read.index = taskId - taskMin;
  shard = read;
  return true;
}
