#pragma once

// Exit statuses every engine tool shares; the app reads 0 and 130 as a normal end, 2 as a
// refusal and 3 as a full disk.

namespace tovra::engine::exit_status {

inline constexpr int ok = 0;
inline constexpr int failure = 1;
inline constexpr int usage = 2;  // bad command line
inline constexpr int refused = 2;
inline constexpr int diskFull = 3;
inline constexpr int interrupted = 130;  // stopped by SIGINT/SIGTERM after a clean summary

}  // namespace tovra::engine::exit_status
