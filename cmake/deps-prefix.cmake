# The prefix of the libraries a cross-build builds from Debian's source packages: in the user's
# cache (~/.cache/ostrevan), named after a digest of the files that build them, so that a change to
# any of them builds anew and every later build reuses what is there.
#
#   ostrevan_deps_prefix(VARIABLE NAME FILE...)
function(ostrevan_deps_prefix variable name)
  set(digests "")
  foreach(file ${ARGN})
    file(SHA256 ${file} digest)
    string(APPEND digests ${digest})
  endforeach()
  string(SHA256 key "${digests}")
  string(SUBSTRING ${key} 0 16 key)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(cache_home $ENV{XDG_CACHE_HOME})
  else()
    set(cache_home $ENV{HOME}/.cache)
  endif()
  set(${variable} ${cache_home}/ostrevan/${name}-${key} PARENT_SCOPE)
endfunction()
