// The rule of "$JOBS=0$": rounds of compiles timed, the compiles at once doubled while they
// overlap, and one at a time after a first round that did not.
#include "db/jobs_gauge.h"

#include <algorithm>

namespace zel {

JobsGauge start_gauge(unsigned jobs, unsigned cap, bool adapt) {
    const bool probing = adapt && jobs < cap;
    return {jobs, cap, probing, probing ? jobs : 0};
}

unsigned jobs_after_round(const JobsGauge &gauge, double compile_seconds, double wall_seconds) {
    const bool overlapped = compile_seconds >= kOverlapToGrow * wall_seconds * gauge.jobs;
    if (overlapped) return std::min(gauge.jobs * 2, gauge.cap);
    return gauge.jobs == kFirstRoundJobs ? 1 : gauge.jobs;
}

}  // namespace zel
