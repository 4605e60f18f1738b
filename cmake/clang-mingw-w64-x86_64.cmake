# Cross build for 64-bit Windows with LLVM's clang and lld, on Debian's mingw-w64
# headers, C runtime and GNU C++ runtime (posix thread model). The release builds
# with it, since clang and lld write CodeView debug records and PDBs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian keeps the GNU runtime of mingw-w64 in a folder named after gcc's version
# and thread model (12-posix, 14-posix), which clang does not look for by itself:
# its C++ headers and its libraries (libstdc++, libgcc, libssp) are named here.
execute_process(COMMAND ${triple}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE kelt_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE kelt_found)
if(NOT kelt_found EQUAL 0 OR NOT EXISTS "${kelt_libgcc}")
  message(FATAL_ERROR "${triple}-g++-posix (g++-mingw-w64-x86-64-posix) is needed for its C++ runtime")
endif()
get_filename_component(kelt_gnu_runtime "${kelt_libgcc}" DIRECTORY)
set(kelt_cxx_headers ${kelt_gnu_runtime}/include/c++)
# As standard include folders (-isystem, last), they stay when CMAKE_CXX_FLAGS is set.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${kelt_cxx_headers} ${kelt_cxx_headers}/${triple} ${kelt_cxx_headers}/backward)
# lld takes archives in any order; libgcc's emulated TLS needs winpthread, which
# gcc's driver adds and clang's does not.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${kelt_gnu_runtime} -lpthread")
endforeach()
# Every Windows binary runs in a throwaway Wine prefix made by the test driver.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
