# The embedded front end: every file of the built dist folder, Brotli-compressed by
# quorvel-embed into a generated source of quorvel_core. Without a front end (no web/
# yet, or QUORVEL_WEB=OFF and nothing built) a small fixture dist stands in.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/embed ${CMAKE_BINARY_DIR}/tools/embed)

if(TARGET web)
  set(EMBED_DIST ${CMAKE_SOURCE_DIR}/web/dist)
  # The front-end build rewrites index.html every time, so it stands for the whole folder.
  set(EMBED_INPUTS ${CMAKE_SOURCE_DIR}/web/dist/index.html)
elseif(EXISTS ${CMAKE_SOURCE_DIR}/web/dist/index.html)
  set(EMBED_DIST ${CMAKE_SOURCE_DIR}/web/dist)
  file(GLOB_RECURSE EMBED_INPUTS CONFIGURE_DEPENDS ${EMBED_DIST}/*)
else()
  set(EMBED_DIST ${CMAKE_SOURCE_DIR}/tests/fixtures/web-dist)
  file(GLOB_RECURSE EMBED_INPUTS CONFIGURE_DEPENDS ${EMBED_DIST}/*)
endif()
message(STATUS "Embedding the front end from ${EMBED_DIST}")

set(EMBED_OUTPUT ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${EMBED_OUTPUT}
  COMMAND quorvel-embed ${EMBED_DIST} ${EMBED_OUTPUT}
  DEPENDS quorvel-embed ${EMBED_INPUTS}
  COMMENT "Embedding the front end's files")
target_sources(quorvel_core PRIVATE ${EMBED_OUTPUT})
if(TARGET web)
  add_dependencies(quorvel_core web)
endif()
