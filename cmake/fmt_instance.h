#pragma once

// A logger call with arguments instantiates fmt's formatting core (vformat_to and, below it, the writers of every
// argument type: several hundred functions), so every file that logs would compile its own copy. libfmt holds one
// instance already: this declaration, which the files of the targets whose precompiled headers name it see
// first, makes them use that one.

#include <fmt/format.h>

FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>,
                                              locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
