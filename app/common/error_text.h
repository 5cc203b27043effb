#pragma once

#include <exception>

#include <QString>

namespace dorvane {

// The text of an error object as logs and messages show it: what() of an exception, "unknown error" for anything
// else, the empty text for no error.
QString errorText(const std::exception_ptr& error);

}  // namespace dorvane
