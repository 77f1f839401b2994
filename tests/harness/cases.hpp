#pragma once

#include <ostream>
#include <string>

// The cases of a table are structs whose member name tells the case: it
// names each test, for ctest -R too, and stands for the case in a failure's
// message. A test file brings the printing in beside its structs, where
// GoogleTest's printer looks for it, with
//   using cases::operator<<;
namespace cases {

template <typename Case>
auto operator<<(std::ostream& out, const Case& named) -> decltype(out << named.name)
{
    return out << named.name;
}

// Names each test of a table by its case.
inline constexpr auto byName = [](const auto& info) { return std::string(info.param.name); };

}  // namespace cases
