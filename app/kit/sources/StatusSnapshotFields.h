/*
 * Ties each JSON key of a status sample to the member that holds its value, with one Fields
 * specialization per struct. The root table at the end names the top-level keys, and the tables
 * before it describe the objects nested under them. StatusSnapshot::read names only the root type,
 * so a new member needs an entry in its struct's table to have a key at all. The specializations
 * must be declared before any code that would instantiate Fields for these types.
 */
#pragma once

// The status sample's field table: read from the text by the status reader, and from a parsed
// document by the tests that hold the two readers to the same rules.

#include "app/kit/sources/SensorsSnapshotFields.h"
#include "app/kit/sources/StatusSnapshot.h"

namespace tovra::kit::json_fields {

using S = StatusSnapshot;

// The key is the tool's spelling and may differ from the member's name, so a member can be renamed
// without touching the format, while a changed key no longer matches the output.
template <>
struct Fields<S::Hardware> {
    using R = S::Hardware;
    // All six are text, sizes included: a bare number under total_ram would have the wrong type
    // and refuse the sample.
    static constexpr std::tuple list{
        Field{"model", &R::model},          Field{"cpu_model", &R::cpuModel},
        Field{"total_ram", &R::totalRAM},   Field{"disk_size", &R::diskSize},
        Field{"os_version", &R::osVersion}, Field{"refresh_rate", &R::refreshRate}};
};
// These keys form the second part of an error path: a bad second element of the array is reported
// as "cpu.per_core[1]", with "cpu" from the root table.
template <>
struct Fields<S::CPU> {
    using R = S::CPU;
    static constexpr std::tuple list{Field{"usage", &R::usage},
                                     Field{"per_core", &R::perCore},
                                     Field{"per_core_estimated", &R::perCoreEstimated},
                                     Field{"load1", &R::load1},
                                     Field{"load5", &R::load5},
                                     Field{"load15", &R::load15},
                                     Field{"core_count", &R::coreCount},
                                     Field{"logical_cpu", &R::logicalCPU},
                                     Field{"p_core_count", &R::pCoreCount},
                                     Field{"e_core_count", &R::eCoreCount}};
};
// Shares key names such as usage and core_count with the processor's table; each table belongs to
// its own struct, so they don't clash.
template <>
struct Fields<S::GPU> {
    using R = S::GPU;
    static constexpr std::tuple list{Field{"name", &R::name}, Field{"usage", &R::usage},
                                     Field{"core_count", &R::coreCount}};
};
// used_percent is a reading of its own, not worked out from used and total, so the two can differ
// slightly.
template <>
struct Fields<S::Memory> {
    using R = S::Memory;
    static constexpr std::tuple list{
        Field{"used", &R::used},           Field{"total", &R::total},
        Field{"available", &R::available}, Field{"used_percent", &R::usedPercent},
        Field{"swap_used", &R::swapUsed},  Field{"swap_total", &R::swapTotal},
        Field{"cached", &R::cached},       Field{"pressure", &R::pressure}};
};
// The helpers of StatusSnapshot rest on these keys. Since a missing field is no error, a misspelt
// "available" would quietly turn freeBytes() into total minus used, and a misspelt "home" would
// leave homeDisk() empty.
template <>
struct Fields<S::Disk> {
    using R = S::Disk;
    static constexpr std::tuple list{Field{"mount", &R::mount},
                                     Field{"device", &R::device},
                                     Field{"used", &R::used},
                                     Field{"total", &R::total},
                                     Field{"used_percent", &R::usedPercent},
                                     Field{"external", &R::external},
                                     Field{"smart_status", &R::smartStatus},
                                     Field{"purgeable", &R::purgeable},
                                     Field{"available", &R::available},
                                     Field{"home", &R::home}};
};
template <>
struct Fields<S::DiskIO> {
    using R = S::DiskIO;
    static constexpr std::tuple list{Field{"read_rate", &R::readRate},
                                     Field{"write_rate", &R::writeRate}};
};
// The _mbs ending is in the keys alone; the members rxRate and txRate drop it, and networkTotals()
// adds the values up unconverted.
template <>
struct Fields<S::Network> {
    using R = S::Network;
    static constexpr std::tuple list{Field{"name", &R::name}, Field{"rx_rate_mbs", &R::rxRate},
                                     Field{"tx_rate_mbs", &R::txRate}, Field{"ip", &R::ip}};
};
// Both are arrays of numbers, and one element of another type is enough to refuse the sample.
template <>
struct Fields<S::NetworkHistory> {
    using R = S::NetworkHistory;
    static constexpr std::tuple list{Field{"rx_history", &R::rx}, Field{"tx_history", &R::tx}};
};
template <>
struct Fields<S::Proxy> {
    using R = S::Proxy;
    static constexpr std::tuple list{Field{"enabled", &R::enabled}, Field{"type", &R::type},
                                     Field{"host", &R::host}};
};
// presentBatteries() goes by percent alone, so an entry without that key is left out of its result
// even when the others are filled.
template <>
struct Fields<S::Battery> {
    using R = S::Battery;
    static constexpr std::tuple list{
        Field{"percent", &R::percent},        Field{"status", &R::status},
        Field{"time_left", &R::timeLeft},     Field{"health", &R::health},
        Field{"cycle_count", &R::cycleCount}, Field{"capacity", &R::capacity}};
};
// Of these, hottest() looks at cpu_temp and gpu_temp only. The fan figures are integers, the
// temperatures and power figures floating point.
template <>
struct Fields<S::Thermal> {
    using R = S::Thermal;
    static constexpr std::tuple list{
        Field{"cpu_temp", &R::cpuTemp},           Field{"gpu_temp", &R::gpuTemp},
        Field{"battery_temp", &R::batteryTemp},   Field{"fan_speed", &R::fanSpeed},
        Field{"fan_count", &R::fanCount},         Field{"system_power", &R::systemPower},
        Field{"adapter_power", &R::adapterPower}, Field{"battery_power", &R::batteryPower}};
};
template <>
struct Fields<S::Sensor> {
    using R = S::Sensor;
    static constexpr std::tuple list{Field{"label", &R::label}, Field{"value", &R::value},
                                     Field{"unit", &R::unit}};
};
// battery is text here, unlike the numeric percent of S::Battery.
template <>
struct Fields<S::Bluetooth> {
    using R = S::Bluetooth;
    static constexpr std::tuple list{Field{"name", &R::name}, Field{"connected", &R::connected},
                                     Field{"battery", &R::battery}};
};
// memory and memory_bytes are separate figures: the first a floating-point number, the second an
// unsigned integer.
template <>
struct Fields<S::Process> {
    using R = S::Process;
    static constexpr std::tuple list{Field{"pid", &R::pid}, Field{"name", &R::name},
                                     Field{"cpu", &R::cpu}, Field{"memory", &R::memory},
                                     Field{"memory_bytes", &R::memoryBytes}};
};
// count belongs to one parent; the total is the root's own zombie_count and is not summed from
// these.
template <>
struct Fields<S::ZombieParent> {
    using R = S::ZombieParent;
    static constexpr std::tuple list{Field{"pid", &R::pid}, Field{"name", &R::name},
                                     Field{"count", &R::count}};
};
// window is text, while cpu and threshold are both floating point and can be compared directly.
template <>
struct Fields<S::ProcessAlert> {
    using R = S::ProcessAlert;
    static constexpr std::tuple list{Field{"pid", &R::pid},       Field{"name", &R::name},
                                     Field{"cpu", &R::cpu},       Field{"threshold", &R::threshold},
                                     Field{"window", &R::window}, Field{"status", &R::status}};
};
// A member whose type is a struct or a list of structs relies on that struct's own table.
// SensorsSnapshot, the type behind sensors_detail, has none here; the sensors fields header is
// included above. The plain sensors key is a different list, made of S::Sensor entries.
template <>
struct Fields<S> {
    using R = S;
    static constexpr std::tuple list{Field{"collected_at", &R::collectedAt},
                                     Field{"host", &R::host},
                                     Field{"platform", &R::platform},
                                     Field{"uptime", &R::uptime},
                                     Field{"uptime_seconds", &R::uptimeSeconds},
                                     Field{"procs", &R::procs},
                                     Field{"hardware", &R::hardware},
                                     Field{"health_score", &R::healthScore},
                                     Field{"health_score_msg", &R::healthScoreMsg},
                                     Field{"cpu", &R::cpu},
                                     Field{"gpu", &R::gpu},
                                     Field{"memory", &R::memory},
                                     Field{"disks", &R::disks},
                                     Field{"trash_size", &R::trashSize},
                                     Field{"trash_approx", &R::trashApprox},
                                     Field{"disk_io", &R::diskIO},
                                     Field{"network", &R::network},
                                     Field{"network_history", &R::networkHistory},
                                     Field{"proxy", &R::proxy},
                                     Field{"batteries", &R::batteries},
                                     Field{"thermal", &R::thermal},
                                     Field{"sensors", &R::sensors},
                                     Field{"sensors_detail", &R::sensorsDetail},
                                     Field{"bluetooth", &R::bluetooth},
                                     Field{"top_processes", &R::topProcesses},
                                     Field{"process_stale", &R::processStale},
                                     Field{"zombie_count", &R::zombieCount},
                                     Field{"zombie_parents", &R::zombieParents},
                                     Field{"process_alerts", &R::processAlerts}};
};

}  // namespace tovra::kit::json_fields
