// Which sweep process writes which runs of a folder: each holds a claim on
// its share (a flock on .sweep/claim-I-of-K naming its pid and host), and a
// share that takes a run of another claimed one is refused. The claims are
// taken and given up under .sweep/lock, so that no two processes set a
// folder up at once.
#ifndef OSTREL_HOST_SWEEP_LOCK_H
#define OSTREL_HOST_SWEEP_LOCK_H

#include <string>

#include "sweep/shard.h"
#include "sweep/sweep_folder.h"

struct SweepClaim {
  int setup = -1;  // .sweep/lock, held until endSweepSetup
  int claim = -1;
  std::string name;
  std::string otherHolder;  // a process holding a share beside this one, or empty
};

// Takes the folder's setup lock (waiting for another process's setup) and
// claims shard. Returns false with a one-line error naming the holder when
// a process holds a share that has runs of this one, with nothing held.
bool claimSweepFolder(const SweepFolder& folder, const Shard& shard, SweepClaim& claim,
                      std::string& error);

// Lets other processes set the folder up.
void endSweepSetup(SweepClaim& claim);

// Gives the claim up and removes its file.
void releaseSweepClaim(const SweepFolder& folder, SweepClaim& claim);

// Whether shares a and b have a run in common in a table long enough.
bool sharesOverlap(const Shard& a, const Shard& b);

#endif
