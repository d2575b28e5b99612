#include "sweep/shard.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

bool readCount(std::string_view text, std::size_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty();
}

// An unset variable keeps its default; a set one must be a count.
bool readOptional(const char* text, std::size_t& value) {
  return text == nullptr || readCount(text, value);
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
  if (id == nullptr && count == nullptr) {
    shard = wholeSweep;
    return true;
  }
  // Without the other half, every task would take the whole table.
  if (id == nullptr || count == nullptr) {
    error = std::string(id == nullptr ? "SLURM_ARRAY_TASK_COUNT" : "SLURM_ARRAY_TASK_ID") +
            " is set without " +
            (id == nullptr ? "SLURM_ARRAY_TASK_ID" : "SLURM_ARRAY_TASK_COUNT") +
            ": this process's share of the runs is unknown; give --shard";
    return false;
  }
  std::size_t taskId = 0;
  std::size_t tasks = 0;
  std::size_t first = 0;
  std::size_t step = 1;
  bool valid = readCount(id, taskId) && readCount(count, tasks) && tasks > 0 &&
               readOptional(get("SLURM_ARRAY_TASK_MIN"), first) &&
               readOptional(get("SLURM_ARRAY_TASK_STEP"), step) && step > 0;
  // The indices must be first, first + step, ... up to the last, COUNT of
  // them: a list such as --array=1,4,5 has no share of its own per task,
  // and is refused by every task alike.
  std::size_t last = 0;
  valid = valid && tasks - 1 <= (SIZE_MAX - first) / step;
  if (valid) last = first + (tasks - 1) * step;
  valid = valid && readOptional(get("SLURM_ARRAY_TASK_MAX"), last) && last >= first &&
          (last - first) % step == 0 && (last - first) / step + 1 == tasks && taskId >= first &&
          taskId <= last && (taskId - first) % step == 0;
  if (!valid) {
    error = std::string("the Slurm array task ") + id + " of " + count +
            " tasks makes no share of the runs: give the array as a range, such as "
            "--array=0-7 or --array=0-14:2, or give --shard";
    return false;
  }
  shard = Shard{(taskId - first) / step, tasks};
  return true;
}
