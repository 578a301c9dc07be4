# What CMake needs to know of WASI, a system its own list lacks: programs
# are WebAssembly modules.
include(Platform/Generic)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
