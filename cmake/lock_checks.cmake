# The store is reached only with its lock, and a result is never dropped unread: each case of
# tests/lock_check/store_lock.cpp is a target of its own, left out of the build, that a test builds. The cases that hold the lock must build;
# every other must fail with its own diagnostic, so that a case failing for another reason (a
# wrong include, a renamed function) fails its test too.
set(TBN_LOCK_CHECK_SOURCE ${CMAKE_SOURCE_DIR}/tests/lock_check/store_lock.cpp)
set(TBN_LOCK_CHECK_CASES
  "HELD|"
  "SHARED_CONNECTION|type 'Db' cannot bind to a value of unrelated type 'Connection'|reference of type [^ ]+Db&[^ ]+ from expression of type [^ ]+Connection"
  "MADE_DB|base class 'store::Db' has private constructor|Db\\(sqlite3\\*\\). is private"
  "GUARD_DEREF|indirection requires pointer operand \\('DbGuard' invalid\\)|no match for .operator\\*"
  "GUARD_GONE|reference to type 'store::Db' cannot bind to a temporary|cannot bind non-const lvalue"
  "DROPPED_RESULT|ignoring return value of function declared with 'nodiscard'|ignoring returned value of type .tbn::Result<>.")
if(TBN_THREAD_SAFETY)
  # Reaching the shared handle without the lock type-checks; only the analysis refuses it.
  list(APPEND TBN_LOCK_CHECK_CASES
    "UNLOCKED_HANDLE|reading variable 'connection' requires holding mutex 'shared.mutex'")
endif()
foreach(entry IN LISTS TBN_LOCK_CHECK_CASES)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} case)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 expected)
  string(TOLOWER "${case}" name)
  set(target lock_check_${name})
  # A source a case, so that every case shares the flags of the precompiled header.
  set(source ${CMAKE_BINARY_DIR}/lock_check/${name}.cpp)
  file(CONFIGURE OUTPUT ${source}
    CONTENT "#define TBN_CASE_${case}\n#include \"${TBN_LOCK_CHECK_SOURCE}\"\n")
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE tbn_store)
  # A dropped result fails the build whatever the tree's warning flags.
  target_compile_options(${target} PRIVATE -Werror=unused-result)
  if(TBN_THREAD_SAFETY)
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror)
  endif()
  tbn_precompile(${target})
  add_test(NAME lock_check.${name}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  # One build at a time in the build tree.
  set_tests_properties(lock_check.${name} PROPERTIES RESOURCE_LOCK tbn_build_tree)
  if(expected)
    set_tests_properties(lock_check.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
  endif()
endforeach()
