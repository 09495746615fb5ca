/*
 * Expands a printf-like pattern in one left-to-right pass: ordinary characters are copied, and
 * each %s, %d or %x takes the next unused argument in order.
 */
#include "platform/format.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace quire {

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  // Argument pointers go into a vector so that the next argument can be picked by its position.
  std::vector<const FormatArg*> list;
  for (const FormatArg& a : args) list.push_back(&a);
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%' || i + 1 >= fmt.size()) {
      out += c;
      continue;
    }
    char conv = fmt[i + 1];
    if (conv == '%') {
      out += '%';
      ++i;
      continue;
    }
    // An unknown letter such as %q copies the '%' and leaves the letter for the next pass, using
    // no argument.
    if (conv != 's' && conv != 'd' && conv != 'x') {
      out += c;
      continue;
    }
    const FormatArg* arg = next < list.size() ? list[next] : nullptr;
    // Once the arguments run out, the '%' is copied and its letter follows on the next pass, so
    // "%d" with no arguments stays "%d".
    if (!arg) {
      out += c;
      continue;
    }
    const auto& v = arg->Value();
    // %s of an integer prints it in decimal, and %d or %x of a string inserts the string
    // unchanged; either way the argument is used up.
    if (conv == 's') {
      if (auto s = std::get_if<std::string>(&v)) {
        out += *s;
      } else {
        out += std::to_string(std::get<int64_t>(v));
      }
    } else if (auto n = std::get_if<int64_t>(&v)) {
      char buf[32];
      // %x reads the value as unsigned, so 255 gives FF and -1 gives FFFFFFFFFFFFFFFF.
      auto r = conv == 'd' ? std::to_chars(buf, buf + sizeof buf, *n)
                           : std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(*n), 16);
      std::string digits(buf, r.ptr);
      if (conv == 'x')
        for (char& d : digits) d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
      out += digits;
    } else {
      out += std::get<std::string>(v);
    }
    ++next;
    ++i;
  }
  return out;
}

}  // namespace quire
