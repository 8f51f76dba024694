# Builds and installs whisper.cpp from SOURCE into PREFIX/install with the
# CMake arguments ARGS (a list), once: a later run finds it done. A lock keeps
# build folders that build at the same time from building it twice.
#   cmake -DSOURCE=<dir> -DPREFIX=<dir> -DARGS=<list> -P build_whisper.cmake
file(LOCK "${PREFIX}.lock" GUARD PROCESS TIMEOUT 7200)
if(EXISTS "${PREFIX}/install/built")
  return()
endif()
if(DEFINED ENV{HALVERN_JOBS})
  set(jobs $ENV{HALVERN_JOBS})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(log "${PREFIX}/build.log")
file(REMOVE_RECURSE "${PREFIX}/build")
message(STATUS "whisper.cpp: building in ${PREFIX}/build with ${jobs} jobs (log: ${log})")
# The caller's compiler launcher (ccache) is left out: this is built once.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${PREFIX}/build" -G Ninja ${ARGS}
    -DWHISPER_BUILD_EXAMPLES=OFF -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=
    "-DCMAKE_INSTALL_PREFIX=${PREFIX}/install" -DCMAKE_INSTALL_LIBDIR=lib
  COMMAND_ECHO NONE OUTPUT_FILE "${log}" ERROR_FILE "${log}.err" RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${PREFIX}/build" -j ${jobs}
    OUTPUT_FILE "${log}.build" ERROR_FILE "${log}.build.err" RESULT_VARIABLE failed)
endif()
if(NOT failed)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${PREFIX}/build"
    OUTPUT_QUIET ERROR_FILE "${log}.install.err" RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "whisper.cpp did not build (${failed}); see ${log}*")
endif()
file(TOUCH "${PREFIX}/install/built")
