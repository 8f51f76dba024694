# whisper.cpp, the speech recognition behind dictation, and its ggml.
#
# An installed copy is used when CMake finds one (its CMake package).
# Otherwise the pinned release is built from source, once per checkout: into
# a folder under HALVERN_DEPS_DIR named by the release, its checksum and the
# flags it is built with, shared by every build folder (the sanitizer build
# and the shipped one alike). It is always built optimised, without the
# sanitizers and for any x86-64 machine (GGML_NATIVE off): it is third-party
# code, and our code around it keeps its own flags.
#
# The source, in this order: HALVERN_WHISPER_SOURCE_DIR when set (a folder of
# whisper.cpp's source); the release's tarball in ../shared/vendor/ beside the
# checkout, checked against its SHA-256; else the release fetched from its
# public repository, checked against the tag's commit.
#
# Gives the target halvern_whisper_engine_libs, which the speech module links,
# and HALVERN_WHISPER_SOURCE, the source folder (none for an installed copy).

set(whisper_version 1.9.3)
set(whisper_sha256 bf00ef4a9370579de5f2f75b2174b58dc47ce1487d09a344f83b35cdcb303304)
set(whisper_commit 371b5a7561823ab2bb32142d2751e35e7534727b)
set(whisper_repository https://github.com/ggml-org/whisper.cpp)

option(HALVERN_USE_INSTALLED_WHISPER "Use an installed whisper.cpp when CMake finds one" ON)
set(HALVERN_WHISPER_SOURCE_DIR "" CACHE PATH "A whisper.cpp source folder to build in place of the pinned release")
cmake_path(SET vendor_tarball NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/vendor/whisper.cpp-${whisper_version}.tar.gz")
set(HALVERN_WHISPER_TARBALL "${vendor_tarball}"
  CACHE FILEPATH "The pinned whisper.cpp release's source tarball")
set(HALVERN_DEPS_DIR "${PROJECT_SOURCE_DIR}/build-deps" CACHE PATH
  "Where third-party sources are built once for every build folder of this checkout")

add_library(halvern_whisper_engine_libs INTERFACE)

if(HALVERN_USE_INSTALLED_WHISPER AND NOT HALVERN_WHISPER_SOURCE_DIR)
  find_package(whisper CONFIG QUIET)
endif()
if(TARGET whisper AND NOT HALVERN_WHISPER_SOURCE_DIR)
  message(NOTICE "Speech recognition: the installed whisper.cpp ${whisper_VERSION} (${whisper_DIR})")
  target_link_libraries(halvern_whisper_engine_libs INTERFACE whisper)
  set(HALVERN_WHISPER_SOURCE "" CACHE INTERNAL "")
  set(HALVERN_WHISPER_CLI "" CACHE INTERNAL "")
  return()
endif()

# The flags the release is built with; part of its folder's name.
set(whisper_cmake_args
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DGGML_NATIVE=OFF
  -DGGML_OPENMP=OFF
  -DGGML_CCACHE=OFF
  -DWHISPER_BUILD_TESTS=OFF
  -DWHISPER_BUILD_SERVER=OFF
  -DWHISPER_SDL2=OFF
  -DWHISPER_CURL=OFF
  "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
  "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")

if(HALVERN_WHISPER_SOURCE_DIR)
  if(NOT EXISTS "${HALVERN_WHISPER_SOURCE_DIR}/include/whisper.h")
    message(FATAL_ERROR "HALVERN_WHISPER_SOURCE_DIR (${HALVERN_WHISPER_SOURCE_DIR}) holds no whisper.cpp source: "
      "include/whisper.h is missing")
  endif()
  set(whisper_origin "folder:${HALVERN_WHISPER_SOURCE_DIR}")
  set(whisper_said "the source folder ${HALVERN_WHISPER_SOURCE_DIR}")
elseif(EXISTS "${HALVERN_WHISPER_TARBALL}")
  file(SHA256 "${HALVERN_WHISPER_TARBALL}" tarball_sha256)
  if(NOT tarball_sha256 STREQUAL whisper_sha256)
    message(FATAL_ERROR "The whisper.cpp tarball ${HALVERN_WHISPER_TARBALL} is not the pinned release "
      "${whisper_version}: its SHA-256 is ${tarball_sha256}, not ${whisper_sha256}. Replace it with the "
      "release's own tarball, or remove it to fetch the release from ${whisper_repository}.")
  endif()
  set(whisper_origin "tarball:${whisper_sha256}")
  set(whisper_said "the release ${whisper_version} from ${HALVERN_WHISPER_TARBALL} (SHA-256 checked)")
else()
  set(whisper_origin "commit:${whisper_commit}")
  set(whisper_said "the release ${whisper_version} fetched from ${whisper_repository} (commit checked)")
endif()

execute_process(COMMAND "${CMAKE_CXX_COMPILER}" --version OUTPUT_VARIABLE compiler_version ERROR_QUIET)
string(SHA256 whisper_key "${whisper_version};${whisper_origin};${whisper_cmake_args};${compiler_version}")
string(SUBSTRING "${whisper_key}" 0 12 whisper_key)
set(whisper_prefix "${HALVERN_DEPS_DIR}/whisper.cpp-${whisper_version}-${whisper_key}")
set(HALVERN_WHISPER_PREFIX "${whisper_prefix}" CACHE INTERNAL "")
set(HALVERN_WHISPER_CMAKE_ARGS "${whisper_cmake_args}" CACHE INTERNAL "")

# The source, unpacked or fetched at configure time, so that a failed check
# stops here. A lock keeps two build folders configured at once apart.
file(MAKE_DIRECTORY "${HALVERN_DEPS_DIR}")
file(LOCK "${whisper_prefix}.lock" GUARD FILE TIMEOUT 3600 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "Could not lock ${whisper_prefix}.lock: ${locked}")
endif()
if(HALVERN_WHISPER_SOURCE_DIR)
  set(whisper_source "${HALVERN_WHISPER_SOURCE_DIR}")
else()
  set(whisper_source "${whisper_prefix}/src")
  if(NOT EXISTS "${whisper_source}/include/whisper.h")
    file(REMOVE_RECURSE "${whisper_prefix}/unpacked" "${whisper_source}")
    if(whisper_origin MATCHES "^tarball:")
      file(ARCHIVE_EXTRACT INPUT "${HALVERN_WHISPER_TARBALL}" DESTINATION "${whisper_prefix}/unpacked")
      file(RENAME "${whisper_prefix}/unpacked/whisper.cpp-${whisper_version}" "${whisper_source}")
      file(REMOVE_RECURSE "${whisper_prefix}/unpacked")
    else()
      find_package(Git)
      if(NOT GIT_FOUND)
        message(FATAL_ERROR "Building whisper.cpp ${whisper_version} needs its source: put its tarball at "
          "${HALVERN_WHISPER_TARBALL}, name a source folder with -DHALVERN_WHISPER_SOURCE_DIR=..., or install "
          "git to fetch it from ${whisper_repository}")
      endif()
      message(NOTICE "Speech recognition: fetching whisper.cpp v${whisper_version} from ${whisper_repository}")
      execute_process(COMMAND "${GIT_EXECUTABLE}" clone --quiet --depth 1 --branch v${whisper_version}
          "${whisper_repository}.git" "${whisper_prefix}/unpacked"
        RESULT_VARIABLE fetched)
      if(fetched EQUAL 0)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${whisper_prefix}/unpacked" rev-parse HEAD
          OUTPUT_VARIABLE fetched_commit OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      if(NOT fetched EQUAL 0)
        file(REMOVE_RECURSE "${whisper_prefix}/unpacked")
        message(FATAL_ERROR "Could not fetch whisper.cpp v${whisper_version} from ${whisper_repository}; "
          "put its tarball at ${HALVERN_WHISPER_TARBALL} or name a source folder with -DHALVERN_WHISPER_SOURCE_DIR=...")
      endif()
      if(NOT fetched_commit STREQUAL whisper_commit)
        file(REMOVE_RECURSE "${whisper_prefix}/unpacked")
        message(FATAL_ERROR "The fetched whisper.cpp v${whisper_version} is commit ${fetched_commit}, not the "
          "pinned ${whisper_commit}; the build stops rather than use it.")
      endif()
      file(RENAME "${whisper_prefix}/unpacked" "${whisper_source}")
    endif()
  endif()
endif()
file(LOCK "${whisper_prefix}.lock" RELEASE)
# Its sample and test models serve the tests and the benchmark.
set(HALVERN_WHISPER_SOURCE "${whisper_source}" CACHE INTERNAL "")
message(NOTICE "Speech recognition: whisper.cpp built from ${whisper_said}, once, into ${whisper_prefix}")

# The build itself runs with the first build of anything that links it.
set(whisper_install "${whisper_prefix}/install")
set(whisper_archives
  "${whisper_install}/lib/libwhisper.a" "${whisper_install}/lib/libggml.a"
  "${whisper_install}/lib/libggml-cpu.a" "${whisper_install}/lib/libggml-base.a")
file(MAKE_DIRECTORY "${whisper_install}/include")
add_custom_command(OUTPUT ${whisper_archives}
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${whisper_source}" "-DPREFIX=${whisper_prefix}"
    "-DARGS=${whisper_cmake_args}" -P "${CMAKE_CURRENT_LIST_DIR}/build_whisper.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/build_whisper.cmake"
  COMMENT "Building whisper.cpp ${whisper_version} (once for every build folder)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(halvern_whisper_build DEPENDS ${whisper_archives})
add_dependencies(halvern_whisper_engine_libs halvern_whisper_build)
target_include_directories(halvern_whisper_engine_libs SYSTEM INTERFACE "${whisper_install}/include")
# The archives refer to one another: one group resolves them in any order.
target_link_libraries(halvern_whisper_engine_libs INTERFACE
  "-Wl,--start-group" ${whisper_archives} "-Wl,--end-group" Threads::Threads m ${CMAKE_DL_LIBS})

# whisper.cpp's own command-line program from the same source and arguments,
# built only for the dictation benchmark (bench/).
set(HALVERN_WHISPER_CLI "${whisper_prefix}/cli/bin/whisper-cli" CACHE INTERNAL "")
add_custom_command(OUTPUT "${HALVERN_WHISPER_CLI}"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${whisper_source}" "-DPREFIX=${whisper_prefix}"
    "-DARGS=${whisper_cmake_args}" -DCLI=ON -P "${CMAKE_CURRENT_LIST_DIR}/build_whisper.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/build_whisper.cmake"
  COMMENT "Building whisper.cpp's whisper-cli for the dictation benchmark"
  USES_TERMINAL
  VERBATIM)
add_custom_target(halvern_whisper_cli DEPENDS "${HALVERN_WHISPER_CLI}")
