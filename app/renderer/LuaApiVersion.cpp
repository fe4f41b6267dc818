// A Lua C module built for LuaJIT 2.0 may check that it runs inside that interpreter through
// this symbol. The LuaJIT we link no longer defines it (Debian drops the version symbol), and
// its API is that of 2.0 and more, so the program answers the check itself (LuaExports.cmake
// exports it).
extern "C" void luaJIT_version_2_0_0() {}
