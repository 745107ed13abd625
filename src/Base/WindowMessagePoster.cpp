/*
 * Keeps one poster for the process in an atomic pointer, without owning it.
 */
#include "Base/WindowMessagePoster.h"

#include <atomic>

namespace {
std::atomic<WindowMessagePoster*> gPoster{nullptr};
}

WindowMessagePoster* WindowMessagePoster::Current() { return gPoster.load(); }

void WindowMessagePoster::SetCurrent(WindowMessagePoster* poster) { gPoster.store(poster); }
