# The training run of the profile-guided build (cmake/pgo.cmake):
#   cmake -DPROFILE_DIR=... -DEMULATOR=... -DBENCH=... -DPERFT=... -P pgo-train.cmake
# The counts of an earlier run are removed first, since the instrumented programs add to what they
# find. The bench searches every phase of the game; perft makes and unmakes the moves of the start
# position and of Kiwipete (castling, en passant, promotions) without the search.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})
foreach(run
    "${BENCH}|--depth|7"
    "${PERFT}|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1|5"
    "${PERFT}|r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1|4")
  string(REPLACE "|" ";" command "${run}")
  execute_process(COMMAND ${emulator} ${command} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT EXISTS "${PROFILE_DIR}/CMakeFiles#ostrevan-engine.dir#src#search.cpp.gcda")
  message(FATAL_ERROR "The training left no profile under the engine library's object names in ${PROFILE_DIR}")
endif()
file(TOUCH ${PROFILE_DIR}/trained)
