# The renderer exports the Lua C API of the LuaJIT it links, so the Lua C modules its scripts
# load bind to the interpreter inside the program. The names come from LuaJIT's own headers:
# every function they declare for the API (LUA_API, LUALIB_API) of the lua, luaL and luaopen
# families, and luaJIT_setmode; the profiler entries stay private. lua_setlevel is declared by
# the Lua 5.1 header but LuaJIT has no body for it. luaJIT_version_2_0_0, the symbol a module
# built for LuaJIT 2.0 asks for, is our own (LuaApiVersion.cpp).
function(lirabelle_write_lua_exports def_file)
  set(names)
  foreach(header lua.h lauxlib.h lualib.h luajit.h)
    set(path ${DEPS_INCLUDE}/${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} text)
    # Comments quote declarations; brackets would bind CMake's list items together.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX REPLACE "[][]" " " text "${text}")
    string(REGEX MATCHALL "(LUA_API|LUALIB_API)[^;]*" declarations "${text}")
    foreach(declaration ${declarations})
      # "type (name) (arguments)" or "type name (arguments)"
      if(NOT declaration MATCHES "\\(([A-Za-z_][A-Za-z0-9_]*)\\)[ \t\r\n]*\\(")
        if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\(")
          message(FATAL_ERROR "No function name in ${header}: ${declaration}")
        endif()
      endif()
      set(name ${CMAKE_MATCH_1})
      if(name MATCHES "^(lua|luaL|luaopen)_" OR name STREQUAL "luaJIT_setmode")
        list(APPEND names ${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_ITEM names lua_setlevel)
  list(APPEND names luaJIT_version_2_0_0)
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  list(JOIN names "\n" exports)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "EXPORTS\n${exports}\n" @ONLY)
endfunction()
