/*
 * Watches logind over sd-bus and reports when the machine has woken. open() connects and
 * subscribes, fd() and events() tell the caller what to poll for, and process() runs the queued
 * messages, during which the callback sets the flag that process() returns.
 */
#include "engine/battery/helper/SleepWatch.h"

#include <poll.h>
#include <systemd/sd-bus.h>

namespace tovra::battery {

struct SleepWatch::Bus {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
};

namespace {

int onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int going = 0;
    // The signal carries true before sleep and false after it, so only false marks a wake; a later
    // true in the same batch leaves the mark.
    if (sd_bus_message_read(m, "b", &going) >= 0 && !going)
        *static_cast<bool*>(userdata) = true;
    return 0;
}

}  // namespace

std::unique_ptr<SleepWatch> SleepWatch::open() {
    std::unique_ptr<SleepWatch> watch(new SleepWatch);
    watch->bus_ = new Bus;
    if (sd_bus_open_system(&watch->bus_->bus) < 0)
        return nullptr;
    if (sd_bus_match_signal(watch->bus_->bus, &watch->bus_->slot, "org.freedesktop.login1",
                            "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "PrepareForSleep", onPrepareForSleep, &watch->woke_) < 0)
        return nullptr;
    return watch;
}

SleepWatch::~SleepWatch() {
    if (!bus_)
        return;
    sd_bus_slot_unref(bus_->slot);
    sd_bus_flush_close_unref(bus_->bus);
    delete bus_;
}

int SleepWatch::fd() const {
    return sd_bus_get_fd(bus_->bus);
}

short SleepWatch::events() const {
    const int e = sd_bus_get_events(bus_->bus);
    return static_cast<short>(e < 0 ? POLLIN : e);
}

bool SleepWatch::process() {
    woke_ = false;
    // One call handles at most one message, so it is repeated until nothing is left.
    while (sd_bus_process(bus_->bus, nullptr) > 0) {
    }
    return woke_;
}

}  // namespace tovra::battery
