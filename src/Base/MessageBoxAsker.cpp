/*
 * Keeps one asker for the process in an atomic pointer, without owning it.
 */
#include "Base/MessageBoxAsker.h"

#include <atomic>

namespace {
std::atomic<MessageBoxAsker*> gAsker{nullptr};
}

MessageBoxAsker* MessageBoxAsker::Current() { return gAsker.load(); }

void MessageBoxAsker::SetCurrent(MessageBoxAsker* asker) { gAsker.store(asker); }
