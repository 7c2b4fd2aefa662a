# add_validation_module(target name sources...)
#
# Builds a validation-module library on the frame: <name>.vxl in bin/, beside
# the program that loads it. Its only export is the entry function
# GetVantorixControl, which the module defines as
#   extern "C" __attribute__((visibility("default"))) int32_t GetVantorixControl(IVantorixControl** control)
# Everything else, the frame included, stays inside the library, so that two
# modules built on the frame never bind to each other's copy.
function(add_validation_module target name)
  set(exports ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ValidationModule.map)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE vxframe)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".vxl"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${exports}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
