# Builds and installs whisper.cpp from SOURCE into PREFIX/install with the
# CMake arguments ARGS (a list), once: a later run finds it done. A lock keeps
# build folders that build at the same time from building it twice.
#   cmake -DSOURCE=<dir> -DPREFIX=<dir> -DARGS=<list> -P build_whisper.cmake
# With -DCLI=ON it builds whisper.cpp's own command-line program instead,
# from the same source with the same arguments, as PREFIX/cli/bin/whisper-cli
# (the dictation benchmark's yardstick).
file(LOCK "${PREFIX}.lock" GUARD PROCESS TIMEOUT 7200)
if(CLI)
  set(build "${PREFIX}/cli")
  set(done "${build}/built")
  set(extra -DWHISPER_BUILD_EXAMPLES=ON)
  set(target --target whisper-cli)
else()
  set(build "${PREFIX}/build")
  set(done "${PREFIX}/install/built")
  set(extra -DWHISPER_BUILD_EXAMPLES=OFF)
  set(target)
endif()
if(EXISTS "${done}")
  return()
endif()
if(DEFINED ENV{HALVERN_JOBS})
  set(jobs $ENV{HALVERN_JOBS})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(log "${build}.log")
file(REMOVE_RECURSE "${build}")
message(STATUS "whisper.cpp: building in ${build} with ${jobs} jobs (log: ${log})")
# The caller's compiler launcher (ccache) is left out: this is built once.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja ${ARGS}
    ${extra} -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=
    "-DCMAKE_INSTALL_PREFIX=${PREFIX}/install" -DCMAKE_INSTALL_LIBDIR=lib
  COMMAND_ECHO NONE OUTPUT_FILE "${log}" ERROR_FILE "${log}.err" RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" -j ${jobs} ${target}
    OUTPUT_FILE "${log}.build" ERROR_FILE "${log}.build.err" RESULT_VARIABLE failed)
endif()
if(NOT failed AND NOT CLI)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}"
    OUTPUT_QUIET ERROR_FILE "${log}.install.err" RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "whisper.cpp did not build (${failed}); see ${log}*")
endif()
file(TOUCH "${done}")
