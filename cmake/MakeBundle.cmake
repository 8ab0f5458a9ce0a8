# Builds Zendrik.app from an install of the build folder and zips it (cmake -P, from the "bundle"
# target): -DBUILD=folder -DSTAGE=folder -DINFO=Info.json -DZIP=archive.
# The bundle holds what `cmake --install` puts there and Info.json, nothing else.
set(app ${STAGE}/Zendrik.app)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${app} --strip
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "installing into ${app} failed")
endif()
file(COPY_FILE ${INFO} ${app}/Info.json)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip Zendrik.app
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zipping ${app} failed")
endif()
