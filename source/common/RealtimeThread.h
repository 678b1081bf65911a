#pragma once

/** Marks the current thread as the audio thread for the duration of a scope, so code shared with
    other threads (notifications, locks) can choose not to wait there. */
namespace RealtimeThread
{
bool isCurrent() noexcept;

class Scope
{
public:
    Scope() noexcept;
    ~Scope() noexcept;
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    bool previous;
};
} // namespace RealtimeThread
