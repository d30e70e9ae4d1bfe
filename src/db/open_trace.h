// The open's trace lines about its looks, decisions and the builder lock, each told once while a
// wait looks again and again.
#pragma once

#include <cstdint>

#include "db/cache_look.h"
#include "db/cache_rules.h"
#include "db/database.h"
#include "platform/platform.h"

namespace zel {

// What the trace last told of one open's looks and decisions, so that a wait, which looks again
// and again, tells each thing once.
struct Told {
    char finding[kFindingRoom] = {};
    const char *reasons[8] = {};  // of the decisions told, which keep to a few while a wait loops
    int lock = -1;                // the last lock attempt told
    std::int64_t waited_ms = 0;
};

// What one look found (`finding`, from look_at_cache) and its age, when it is news.
void trace_look(Told &told, const zelsdk_handle &handle, const CacheLook &look, const char *finding, std::int64_t age);

// A decision and why, the time waited so far, and for a reported wait what the lock tells of it.
void trace_decision(Told &told, const zelsdk_handle &handle, const CacheLook &look, const Decision &decision);

// What an attempt at the builder lock gave.
void trace_lock(Told &told, const zelsdk_handle &handle, platform::LockAttempt attempt);

}  // namespace zel
