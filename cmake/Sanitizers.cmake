# Applies BORVIK_SANITIZE (e.g. "address,undefined" or "thread") to every target of the tree.
if(BORVIK_SANITIZE)
  set(_san_flags -fsanitize=${BORVIK_SANITIZE} -fno-omit-frame-pointer)
  if(BORVIK_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
    # The null and alignment checks guard every member access, which at -O0 is most of the code: they made the
    # sanitizer tree's files compile about a quarter slower and their objects nearly twice as large. Beside
    # AddressSanitizer they add little: a null dereference already ends in its report with the stack, and nothing
    # here reads memory through a pointer of a wider type than it was written with (x86 reads misaligned data).
    if(BORVIK_SANITIZE MATCHES "address")
      list(APPEND _san_flags -fno-sanitize=null,alignment)
    endif()
  endif()
  # Line tables are what the reports need (file and line of every frame); full debug information would double the
  # objects' size and the link time of every test program.
  list(APPEND _san_flags -g1)
  add_compile_options(${_san_flags})
  add_link_options(-fsanitize=${BORVIK_SANITIZE})
endif()
