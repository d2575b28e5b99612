// Which of a sweep's runs this process takes: share i of K, from --shard or
// from a Slurm job array's variables.
#ifndef OSTREL_HOST_SHARD_H
#define OSTREL_HOST_SHARD_H

#include <cstddef>
#include <string>

struct Shard {
  std::size_t index;  // 0 .. count-1
  std::size_t count;
};

constexpr Shard wholeSweep{0, 1};

// "i/K" with 0 <= i < K. Returns false with a one-line error otherwise.
bool parseShard(const std::string& text, Shard& shard, std::string& error);

// The shard of a Slurm array task, taken from the environment through get
// (getenv's signature): the task's place among the array's indices
// SLURM_ARRAY_TASK_MIN, MIN + SLURM_ARRAY_TASK_STEP, ... SLURM_ARRAY_TASK_MAX
// (MIN 0 and STEP 1 when unset) of SLURM_ARRAY_TASK_COUNT. The whole sweep
// outside an array; false with a one-line error for values that make no
// share: an ID without a COUNT, or indices that are no such range.
bool shardFromEnvironment(const char* (*get)(const char*), Shard& shard, std::string& error);

// Run number i (from 0) of the table belongs to the shard: every K-th run,
// so that each task gets runs from all over the table.
inline bool inShard(const Shard& shard, std::size_t i) { return i % shard.count == shard.index; }

#endif
