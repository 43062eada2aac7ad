// The bodies of the fuzz targets. Each takes the module's GetPlugStruct (linked into
// a libFuzzer binary, or loaded from zunTga.fll by the test suite) and one input, and
// returns an empty string when every check held, else what went wrong. Memory
// faults are left to the sanitizers of the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zunTga.h"

namespace zunhost {
class PluginModule;
}

namespace zunfuzz {

// Input: 4 control bytes (band plan, stride form, extra rows, call order; see
// read_target.cpp), then the bytes of the stream. Drives the probe, ReadHeader,
// both GetImageInfo slots and ReadLines, twice with different band plans, and
// checks that the rows agree, that the host's memory between rows is untouched
// and that no block outlives Close.
std::string fuzzRead(GetPlugStructFn getPlugStruct, const uint8_t* data, size_t size);

// Input: 12 control bytes (form, options, size, palette count, band plan; see
// write_target.cpp), then pixel and palette bytes. Drives BeginWrite, WriteHeader and
// WriteLines, then reads every accepted file back through the module and compares
// it with what was written.
std::string fuzzWrite(GetPlugStructFn getPlugStruct, const uint8_t* data, size_t size);

// Input: 1 control byte (partial decode, memory limit, check's reading, 4 GiB held; see
// tool_decode_target.cpp), then a file. Runs the zuntga tool's decode path over it with `module` loaded as
// the tool loads it: the image comes out whole, or the tool refuses the file with its
// bad-input status.
std::string fuzzToolDecode(const zunhost::PluginModule& module, const uint8_t* data, size_t size);

// Bytes of control at the start of each target's input.
constexpr size_t kReadControlBytes = 4;
constexpr size_t kWriteControlBytes = 12;

}  // namespace zunfuzz
