# Compile options shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(KELT_WERROR)
  add_compile_options(-Werror)
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          STRSAFE_NO_DEPRECATE _WIN32_WINNT=0x0601)
  # No libwinpthread-1.dll or libstdc++ DLL at run time: the installer engine
  # would fail to load the module without a word.
  add_link_options(-static -static-libgcc -static-libstdc++)
  include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
endif()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Both kinds of debug information: CodeView for the PDB that Windows debuggers
  # read through the binary's debug record, DWARF for the .debug files that
  # addr2line and gdb read.
  add_compile_options(-gcodeview -gdwarf)
  # Each function and object in a section of its own, and what nothing reaches
  # left out of the link (lld's mingw front end keeps everything by default).
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  # A PDB beside each binary (the empty name takes the binary's), named in the
  # debug record by its file name alone, with the sources' relative names made
  # absolute from a fixed root rather than from the build folder.
  add_link_options(-Wl,--pdb= "-Wl,--Xlink=-pdbaltpath:%_PDB%" "-Wl,--Xlink=-pdbsourcepath:C:\\keltinst")
  # clang and lld write their command lines into the PDB: given relative paths
  # (cmake/relative-paths.sh), the PDB is the same wherever the checkout lies.
  # The compile's folder is then named "." instead of mapped.
  add_compile_options(-fdebug-compilation-dir=. -fcoverage-compilation-dir=.)
  set(kelt_relative ${CMAKE_CURRENT_LIST_DIR}/relative-paths.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # lld's mingw front end knows --whole-archive but not --push-state, which
  # CMake takes from binutils' ld for $<LINK_LIBRARY:WHOLE_ARCHIVE,...>.
  set(kelt_whole_archive "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE ${kelt_whole_archive})
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${kelt_relative})
    set(CMAKE_${lang}_LINKER_LAUNCHER ${kelt_relative})
    set(CMAKE_${lang}_LINK_LIBRARY_USING_WHOLE_ARCHIVE ${kelt_whole_archive})
  endforeach()
endif()

if(KELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
