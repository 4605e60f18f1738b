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

if(KELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
