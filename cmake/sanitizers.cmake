# AddressSanitizer with leak detection and UndefinedBehaviorSanitizer; any finding fails the run.
set(NUBO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${NUBO_SANITIZER_FLAGS})
add_link_options(${NUBO_SANITIZER_FLAGS})
