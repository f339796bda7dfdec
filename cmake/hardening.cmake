# The hardening flags that Debian builds its packages with: checked string and memory
# functions, a stack protector, and relocations resolved and made read-only at start-up.
# Left out of sanitizer and fuzzing builds, whose own checks replace them.
if(NOT FENNOWAY_SANITIZE AND NOT FENNOWAY_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The checked functions need optimisation, which only these build types have.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
