/* The public header compiles as C, layout checks included. */
#include "zunTga.h"

int zuntga_header_is_c(void) { return (int)sizeof(PlugStruct) / (int)sizeof(void*); }
