# How the module's code is compiled, in one place for the shipped zunTga.fll and for
# the fuzzing build (fuzz/CMakeLists.txt), so that the fuzzers run the code that ships:
# no exceptions, no run-time type information, no guarded statics (the module needs
# no C++ runtime library), hidden symbols and position-independent code.
set(ZUNTGA_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# Gives `target` (one that compiles module sources) the module's flags.
function(zuntga_module_compile_settings target)
  target_compile_options(${target} PRIVATE ${ZUNTGA_MODULE_FLAGS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()
