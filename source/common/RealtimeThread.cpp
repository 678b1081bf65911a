/*
 * Keeps one flag per thread; a Scope saves the earlier value and restores it, so scopes nest.
 */
#include "common/RealtimeThread.h"

namespace RealtimeThread
{
namespace
{
thread_local bool currentIsRealtime = false;
}

bool isCurrent() noexcept { return currentIsRealtime; }

Scope::Scope() noexcept : previous (currentIsRealtime) { currentIsRealtime = true; }
Scope::~Scope() noexcept { currentIsRealtime = previous; }
} // namespace RealtimeThread
