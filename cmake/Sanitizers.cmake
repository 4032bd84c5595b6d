# The second build tree of the test command: AddressSanitizer and
# UndefinedBehaviorSanitizer over every library, program and test.
if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs that are not ours (isql, python3) load our instrumented driver:
  # they need the runtime preloaded.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE QX_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE QX_LIBUBSAN OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The race tree (scripts/tsan.sh): ThreadSanitizer over everything. It cannot
# be combined with AddressSanitizer.
if(QX_TSAN)
  if(QX_SANITIZE)
    message(FATAL_ERROR "QX_TSAN and QX_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE QX_LIBTSAN OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
