// The module under test, loaded once as a host loads it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/zunPltfm_testing.h"
#include "zunhost/memory_stream.h"
#include "zunhost/plugin_loader.h"

namespace zuntest {

// The loaded zunTga.fll (the test aborts when it cannot be loaded).
const zunhost::PluginModule& module();

// A reading instance over `stream`, or empty when the probe refuses it.
inline zunhost::PluginInstance openReader(zunhost::MemoryStream& stream) { return module().openReader(stream.host()); }
inline zunhost::PluginInstance openWriter(zunhost::MemoryStream& stream) { return module().openWriter(stream.host()); }

// Live blocks of the stand-in platform library.
inline int32_t liveBlocks() { return zunHeapLiveBlocks(); }

}  // namespace zuntest
