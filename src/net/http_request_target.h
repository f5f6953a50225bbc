#pragma once
// The object names that go on the request line.

#include <string>
#include <string_view>

// Document fetch: the path as written. Only bytes that cannot stand in a request line at all (control
// characters, blank, DEL and bytes from 0x80 up) are written as %XX, so that a name from outside can
// never end the request line early or add header lines. An empty path asks for the root "/".
std::string PL_Http_FetchTarget(std::string_view path);

// Object download: letters, digits and ! $ ' ( ) * - . / ; _ ` stay as they are, every other byte is
// written as "%" and two upper-case hexadecimal digits, so a path with a blank, a '%', a query or
// non-ASCII letters is asked for by its literal name. An empty path asks for the root "/".
std::string PL_Http_EscapeObjectPath(std::string_view path);
