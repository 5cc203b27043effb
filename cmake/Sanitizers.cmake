# Applies BORVIK_SANITIZE (e.g. "address,undefined" or "thread") to every target of the tree.
if(BORVIK_SANITIZE)
  set(_san_flags -fsanitize=${BORVIK_SANITIZE} -fno-omit-frame-pointer)
  if(BORVIK_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  # Line tables are what the reports need (file and line of every frame); full debug information would double the
  # objects' size and the link time of every test program.
  list(APPEND _san_flags -g1)
  add_compile_options(${_san_flags})
  add_link_options(-fsanitize=${BORVIK_SANITIZE})
endif()
