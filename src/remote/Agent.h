// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pairwell {

class PosixFileSystem;

// Serves one client over the byte streams in (its requests) and out (the hello, then the
// answers) until in ends: the folder it opens is served by the same side code as a local one,
// on this machine's file system, no link below it followed. Requests are read while earlier
// ones are served, so that a Cancel or a write's blocks are taken while a listing streams.
// Writes in progress when in ends (or when one fails or is cancelled) leave no temporary.
// Answers 0 once in ended, 1 when out could not be written (the client is gone). fs, where
// given, serves the folder instead of this machine's own file system.
int ServeAgent(int in, int out, PosixFileSystem* fs = nullptr);

}  // namespace pairwell
