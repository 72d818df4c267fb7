// Systems where dirbake has no notice of changes: the notifier never starts,
// and the watch looks every few seconds instead.
#include <cerrno>
#include <cstring>

#include "io/change_notifier.h"

namespace dirbake {

watch_room room_for_watches() {
  return {};
}

std::string change_notifier::reason_of(const watch_outcome& outcome) {
  return std::strerror(outcome.error);
}

change_notifier::change_notifier() : failure_("this system does not tell of them") {}

change_notifier::~change_notifier() = default;

watch_outcome change_notifier::watch(const folder_handle&, const std::function<std::string()>&) {
  watch_outcome outcome;
  outcome.error = ENOSYS;
  outcome.notification_exhausted = true;
  return outcome;
}

void change_notifier::stop_watching(int) {}

void change_notifier::stop(const std::string& reason) {
  failure_ = reason;
}

void change_notifier::wait(int, std::vector<folder_change>&) {}

}  // namespace dirbake
