# Hardening and reproducibility of every Windows binary (the tests run what ships).

# Stack protector on every function with an array or an address-taken local; the
# canary check comes from libssp, which -static links in. _FORTIFY_SOURCE turns
# string and memory calls with a known destination size into checked ones; it
# needs optimisation to know the sizes.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

# ASLR with a 64-bit address range, and DEP (no page is both writable and
# executable, the stack included). Recent binutils set these by default; saying
# so keeps them when a default changes.
add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)

# The same sources give the same bytes wherever they were checked out: no link
# time in the PE header, and no checkout path in debug information or __FILE__.
# Source files are named from the checkout's root (src/...) and the build folder
# is "." (the later map wins), so addr2line prints ./src/... lines.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
