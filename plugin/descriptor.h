// The module's one constant descriptor.
#pragma once

#include "zunTga.h"

namespace zuntga {

extern const PlugInfo kPlugDescriptor;

}  // namespace zuntga
